// Placeholder until the real services land: a console on standard output,
// no serial driver, no keys.
#include "platform/posix_platform.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/dos_path.h"

namespace platform {

PosixPlatform::PosixPlatform(std::string install_dir) : install_dir_(std::move(install_dir)) {}
PosixPlatform::~PosixPlatform() = default;
std::uint16_t PosixPlatform::serial_initialise(std::uint8_t) {
  return 0;
}
void PosixPlatform::serial_transmit(std::uint8_t, std::uint8_t) {}
std::uint16_t PosixPlatform::serial_status(std::uint8_t) {
  return 0;
}
std::uint8_t PosixPlatform::serial_receive(std::uint8_t) {
  return 0;
}
void PosixPlatform::serial_set_dtr(std::uint8_t, bool) {}
void PosixPlatform::serial_deinitialise(std::uint8_t) {}
std::uint8_t PosixPlatform::video_mode() {
  return 7;
}
void PosixPlatform::console_clear() {}
void PosixPlatform::console_goto(int, int) {}
void PosixPlatform::console_clear_to_end_of_row() {}
void PosixPlatform::console_set_attribute(std::uint8_t) {}
void PosixPlatform::console_put(std::uint8_t byte) {
  std::fputc(byte, stdout);
}
bool PosixPlatform::console_key_waiting() {
  return false;
}
std::uint8_t PosixPlatform::console_read_key() {
  return 0x1B;
}
void PosixPlatform::stdout_put(std::uint8_t byte) {
  std::fputc(byte, stdout);
}
void PosixPlatform::wait_ms(unsigned ms) {
  usleep(ms * 1000);
}
DosDate PosixPlatform::get_date() {
  return DosDate{2026, 1, 1};
}
void PosixPlatform::set_date(const DosDate&) {}
DosTime PosixPlatform::get_time() {
  return DosTime{0, 0, 0, 0};
}
void PosixPlatform::set_time(const DosTime&) {}
std::uint32_t PosixPlatform::calendar_seconds() {
  return static_cast<std::uint32_t>(std::time(nullptr));
}
void PosixPlatform::sound_tone(unsigned, unsigned ms) {
  wait_ms(ms);
}
void PosixPlatform::sound_silence(unsigned ms) {
  wait_ms(ms);
}
MailboxArea PosixPlatform::mailbox() {
  return MailboxArea{};
}
OpenResult PosixPlatform::open_file(const char* dos_path, OpenMode mode, Sharing sharing) {
  return open_host_file(resolve_dos_path(install_dir_, dos_path), mode, sharing);
}
void PosixPlatform::exit_process(int code) {
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace platform
