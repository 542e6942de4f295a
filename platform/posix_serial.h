// One serial line in the serial driver's place: a tty device (a real port
// with modem lines, or a pseudo-terminal without) in raw 8-bit mode.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos_path.h"
#include "platform/posix_io.h"

namespace platform {

class SerialLine {
 public:
  SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens `device` without making it the controlling terminal and without
  // waiting for carrier, in raw mode at its own speed, so that closing it
  // leaves DTR up. False when it is missing, no terminal, or refused.
  bool open(const std::string& device);
  // The same for the device at `place`, found from dosdevices/.
  bool open(const DosPlace& place);

  bool is_open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  // Waits while the line cannot take the byte; gives the byte up once the
  // line has hung up or a termination signal is noted. False when the line
  // took nothing for TRANSMIT_STALL_MS (a caller who stopped reading): the
  // line is stalled from then on, without carrier, and every later
  // transmit returns false at once.
  bool transmit(std::uint8_t byte);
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
  void close_line();

  OwnedFd fd_;
  bool modem_lines_ = false;
  // A line without modem lines that hung up or was closed by lowering DTR.
  bool gone_ = false;
  // The line took nothing for TRANSMIT_STALL_MS.
  bool stalled_ = false;
  termios original_{};
  std::optional<std::uint8_t> look_ahead_;
};

}  // namespace platform
