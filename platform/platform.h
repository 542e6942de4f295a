// The services RINGSEC needs from the machine it runs on: local console,
// standard output, serial line, clock and waits, speaker, mailbox, files
// and the system log.
// Nothing above this layer includes a system header for any of them.
//
// Two implementations exist: PosixPlatform (the real program) and
// TestPlatform (virtual clock, scripted keyboard and caller, a record of
// every call). The system reaches the one in force through current().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/dos_file.h"

namespace platform {

// Answer of a serial driver that serves the port.
inline constexpr std::uint16_t SERIAL_DRIVER_PRESENT = 0x1954;
// Bits of the serial status word: AL bit 7 and AH bit 0.
inline constexpr std::uint16_t STATUS_CARRIER = 0x0080;
inline constexpr std::uint16_t STATUS_DATA_READY = 0x0100;
// How long a transmit waits for the line to take its byte. A line that takes
// nothing for this long has a caller who stopped reading: it counts as
// without carrier from then on.
inline constexpr unsigned TRANSMIT_STALL_MS = 30000;
// How long the transmits of one call wait for room on the line in all: a
// caller who reads slowly, never long enough apart for the bound above,
// holds the line no longer than this, and counts as without carrier once
// it is spent.
inline constexpr unsigned TRANSMIT_TOTAL_WAIT_MS = 120000;

struct DosDate {
  int year;
  int month;
  int day;
};

struct DosTime {
  int hour;
  int minute;
  int second;
  int hundredths;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Local console: 80 x 25, columns and rows counted from 1, and its keys.
  virtual std::uint8_t video_mode() = 0;
  virtual void console_clear() = 0;
  virtual void console_goto(int column, int row) = 0;
  virtual void console_clear_to_end_of_row() = 0;
  virtual void console_set_attribute(std::uint8_t attribute) = 0;
  // One byte at the cursor with the PC console's control effects (bell,
  // backspace, carriage return, line feed); every other byte is a glyph.
  virtual void console_put(std::uint8_t byte) = 0;
  virtual bool console_key_waiting() = 0;
  // Waits for a key. Extended keys arrive as 0 followed by the scan code.
  virtual std::uint8_t console_read_key() = 0;
  // The caller's port, told once it is known: 0 for none (the setup screen,
  // a LOCAL run), 1 to 4 for COM1 to COM4. Until then the console may be
  // the caller's own line, so local output is held; then it is shown, or
  // kept off that line. A run that ends first shows it only where the
  // console is none of the four ports.
  virtual void caller_port_known(std::uint8_t com_port) = 0;

  // --- Standard output in DOS text mode: the local copy of caller text.
  virtual void stdout_put(std::uint8_t byte) = 0;

  // --- Serial line. `port` is the driver's index: 0 for COM1 up to 3 for COM4.
  virtual std::uint16_t serial_initialise(std::uint8_t port) = 0;
  // Waits while the line cannot take the byte, TRANSMIT_STALL_MS at most
  // for each byte of the line's and TRANSMIT_TOTAL_WAIT_MS for the call in
  // all. On a UTF-8 line (RINGSEC_CALLER_CHARSET=UTF-8) a byte from 80h up
  // goes as the UTF-8 form of its code page 437 character. False when the
  // line took nothing for that long, or the call's waits are spent, then or
  // at an earlier transmit: every later one gives up at once, and the
  // status shows no carrier.
  virtual bool serial_transmit(std::uint8_t port, std::uint8_t byte) = 0;
  virtual std::uint16_t serial_status(std::uint8_t port) = 0;
  virtual std::uint8_t serial_receive(std::uint8_t port) = 0;
  virtual void serial_set_dtr(std::uint8_t port, bool raised) = 0;
  virtual void serial_deinitialise(std::uint8_t port) = 0;

  // --- Clock and waits. Waits are measured on a monotonic clock.
  virtual void wait_ms(unsigned milliseconds) = 0;
  // That clock in milliseconds, for deadlines: only differences count.
  virtual std::uint64_t monotonic_clock_ms() = 0;
  // Calendar clock, as the DOS date and time services see it: RINGSEC's
  // own, which starts as the machine's and which the setters move for the
  // rest of the run. They leave it alone for a value DOS would refuse.
  virtual DosDate get_date() = 0;
  virtual void set_date(const DosDate& date) = 0;
  virtual DosTime get_time() = 0;
  virtual void set_time(const DosTime& time) = 0;
  // Moves the machine's clock to RINGSEC's where the sysop asked for it
  // (RINGSEC_SYSTEM_CLOCK=set) and the process may set it, unless that is
  // more than a day away; each change and each refusal goes to the system
  // log with the old and the new time.
  virtual void set_machine_clock() = 0;
  // Calendar time in seconds, the seed of the security code.
  virtual std::uint32_t calendar_seconds() = 0;

  // --- PC speaker: a tone of the given frequency for the given time, or none.
  virtual void sound_tone(unsigned hertz, unsigned milliseconds) = 0;
  virtual void sound_silence(unsigned milliseconds) = 0;

  // --- The resident program's mailbox: an area of its own, read and written
  // in place, never created, grown or cut short. Its size now: 0 when
  // there is none.
  virtual std::size_t mailbox_size() = 0;
  // `size` bytes at `offset`, all within the area, or none.
  virtual bool mailbox_read(std::size_t offset, void* out, std::size_t size) = 0;
  virtual bool mailbox_write(std::size_t offset, const void* data, std::size_t size) = 0;

  // --- Files, named by DOS paths relative to the installation directory.
  virtual OpenResult open_file(const char* dos_path, OpenMode mode, Sharing sharing) = 0;

  // --- Termination signals: SIGTERM, SIGINT and SIGQUIT, each one that was
  // at its default when the process started. Until hold_termination, one
  // ends the process at once with exit code 1, the console restored. From
  // then on it is only noted: every wait, poll and transmit returns early,
  // and the system ends the call itself, with its records.
  virtual void hold_termination() = 0;
  virtual bool termination_noted() = 0;
  // --- The system log: where a sysop without a screen (behind an answering
  // program) finds a local-only error message. `text` is the message as
  // the console shows it; the platform makes it printable.
  virtual void system_log_error(const char* text) = 0;

  // --- Exit: ends the process, every stream flushed and closed, the console
  // restored.
  [[noreturn]] virtual void exit_process(int code) = 0;
};

// The platform in force. Installed once by the program or by a test.
Platform& current();
void install(Platform* platform);

// Ends the process through the platform in force.
[[noreturn]] void exit_process(int code);

// Waits until the monotonic clock reads `deadline`; not at all once it has
// passed.
void wait_until(std::uint64_t deadline);

}  // namespace platform
