// One serial line in the serial driver's place: a tty device (a real port
// with modem lines, or a pseudo-terminal without) in raw 8-bit mode.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/caller_line.h"
#include "platform/dos_path.h"
#include "platform/platform.h"
#include "platform/posix_io.h"

namespace platform {

class SerialLine {
 public:
  SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens `device` without making it the controlling terminal and without
  // waiting for carrier, in raw mode at its own speed (which turns its
  // signal characters off), so that closing it leaves DTR up. False when it
  // is missing, no terminal, or refused. `charset` is the caller's
  // terminal's, `waits` the bounds of the waits for room.
  bool open(const std::string& device, LineCharset charset = LineCharset::Cp437,
            LineWaits waits = LineWaits(TRANSMIT_STALL_MS, TRANSMIT_TOTAL_WAIT_MS));
  // The same for the device at `place`, found from dosdevices/.
  bool open(const DosPlace& place, LineCharset charset = LineCharset::Cp437,
            LineWaits waits = LineWaits(TRANSMIT_STALL_MS, TRANSMIT_TOTAL_WAIT_MS));

  bool is_open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  // Sends the line's bytes for `byte` (line_bytes), as a serial driver
  // does: into the line's output run, which is written when it is full and
  // before anything else looks at or waits on the line (send_pending); a
  // call's text thus costs a system call per run, not per byte. Each write
  // waits while the line cannot take it, and gives the bytes up once the
  // line has hung up or a termination signal is noted. False when the line
  // took nothing for the per-byte bound (a caller who stopped reading), or
  // the call's waits in all reached theirs (a caller who reads too slowly):
  // the line is stalled from then on, without carrier, and every later
  // transmit returns false at once.
  bool transmit(std::uint8_t byte);
  // Writes the output run out now; false when the line stalled.
  bool send_pending();
  bool carrier();
  bool data_ready();
  // The next byte, 0 when none is there.
  std::uint8_t receive();
  void set_dtr(bool raised);
  // Puts the original settings back (closing still leaves DTR up) and
  // closes. Output that a stalled line never took, or that waits at a
  // termination, is thrown away first, so the close does not wait for it.
  void release();

 private:
  bool hung_up();
  bool carrier_lost_now();
  // The output run written, within the waits' bounds.
  bool write_run();
  void close_line();

  OwnedFd fd_;
  bool modem_lines_ = false;
  // A line without modem lines that hung up or was closed by lowering DTR.
  bool gone_ = false;
  // The line took nothing for the per-byte bound, or the waits are spent.
  bool stalled_ = false;
  LineCharset charset_ = LineCharset::Cp437;
  LineWaits waits_{TRANSMIT_STALL_MS, TRANSMIT_TOTAL_WAIT_MS};
  termios original_{};
  std::optional<std::uint8_t> look_ahead_;
  // Bytes of the line's not yet written.
  static constexpr std::size_t RUN_LIMIT = 256;
  std::string run_;
};

}  // namespace platform
