// The real platform: the serial line on dosdevices/comN, the controlling
// terminal as the local console, standard output, the system clock, the PC
// speaker or the terminal bell, and the mailbox file dosdevices/int65.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos_path.h"
#include "platform/platform.h"

namespace platform {

class PosixPlatform final : public Platform {
 public:
  // `wait_divisor` shortens every wait by that factor; only the soak test's
  // build of the program uses anything but 1.
  // The installation, opened once by the program (its owner taken on
  // first, when started as root); every path is found from it.
  explicit PosixPlatform(Installation installation, unsigned wait_divisor = 1);
  // Opens the folder `install_dir` as the installation.
  explicit PosixPlatform(const std::string& install_dir, unsigned wait_divisor = 1);
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  // Local console and its keys (posix_platform_console.cpp; the caller's
  // port, and where local output goes, in posix_platform_local_output.cpp).
  std::uint8_t video_mode() override;
  void console_clear() override;
  void console_goto(int column, int row) override;
  void console_clear_to_end_of_row() override;
  void console_set_attribute(std::uint8_t attribute) override;
  void console_put(std::uint8_t byte) override;
  bool console_key_waiting() override;
  std::uint8_t console_read_key() override;
  void caller_port_known(std::uint8_t com_port) override;

  // Standard output (posix_platform_stdout.cpp).
  void stdout_put(std::uint8_t byte) override;

  // Serial line (posix_platform_serial.cpp).
  std::uint16_t serial_initialise(std::uint8_t port) override;
  bool serial_transmit(std::uint8_t port, std::uint8_t byte) override;
  std::uint16_t serial_status(std::uint8_t port) override;
  std::uint8_t serial_receive(std::uint8_t port) override;
  void serial_set_dtr(std::uint8_t port, bool raised) override;
  void serial_deinitialise(std::uint8_t port) override;

  // Clock and waits (posix_platform_time.cpp).
  void wait_ms(unsigned milliseconds) override;
  std::uint64_t monotonic_clock_ms() override;
  DosDate get_date() override;
  void set_date(const DosDate& date) override;
  DosTime get_time() override;
  void set_time(const DosTime& time) override;
  void set_machine_clock() override;
  std::uint32_t calendar_seconds() override;

  // Speaker (posix_platform_console.cpp: it sounds behind the console).
  void sound_tone(unsigned hertz, unsigned milliseconds) override;
  void sound_silence(unsigned milliseconds) override;

  // Mailbox, files, termination signals, system log and exit
  // (posix_platform.cpp; the signals' handler in posix_termination.cpp).
  std::size_t mailbox_size() override;
  bool mailbox_read(std::size_t offset, void* out, std::size_t size) override;
  bool mailbox_write(std::size_t offset, const void* data, std::size_t size) override;
  OpenResult open_file(const char* dos_path, OpenMode mode, Sharing sharing) override;
  void hold_termination() override;
  bool termination_noted() override;
  void system_log_error(const char* text) override;
  [[noreturn]] void exit_process(int code) override;

 private:
  struct State;  // the descriptors and settings: posix_platform_state.h
  // Decides where local output goes, once: the caller's port is COMn for n
  // from 1 to 4, none for 0, and may be any of the four for anything else.
  // Then shows what was held until now, or drops it
  // (posix_platform_local_output.cpp).
  void settle_console(int com_number);
  std::unique_ptr<State> s_;
};

}  // namespace platform
