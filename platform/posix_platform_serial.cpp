// PosixPlatform's serial line: the serial driver's calls on the four COM
// ports, each a SerialLine on dosdevices/comN, opened on first use.
#include <cstdint>
#include <cstdlib>

#include "platform/caller_line.h"
#include "platform/dos_path.h"
#include "platform/posix_platform.h"
#include "platform/posix_platform_state.h"
#include "platform/posix_serial.h"

namespace platform {

std::uint16_t PosixPlatform::serial_initialise(std::uint8_t port) {
  // A port opened before it was named is the caller's.
  settle_console(port + 1);
  SerialLine* serial = s_->line(port);
  if (serial == nullptr) return 0;
  if (serial->is_open()) return SERIAL_DRIVER_PRESENT;
  // The node's answering script says what the caller's terminal reads; the
  // waits for room are shortened as every wait is.
  LineCharset charset = line_charset_named(std::getenv(CALLER_CHARSET_VARIABLE));
  LineWaits waits(TRANSMIT_STALL_MS / s_->wait_divisor, TRANSMIT_TOTAL_WAIT_MS / s_->wait_divisor);
  if (!serial->open(serial_device_place(s_->installation, port + 1), charset, waits)) return 0;
  return SERIAL_DRIVER_PRESENT;
}

bool PosixPlatform::serial_transmit(std::uint8_t port, std::uint8_t byte) {
  SerialLine* serial = s_->line(port);
  return serial == nullptr || serial->transmit(byte);
}

std::uint16_t PosixPlatform::serial_status(std::uint8_t port) {
  SerialLine* serial = s_->line(port);
  if (serial == nullptr) return 0;
  std::uint16_t status = 0;
  if (serial->carrier()) status |= STATUS_CARRIER;
  if (serial->data_ready()) status |= STATUS_DATA_READY;
  return status;
}

std::uint8_t PosixPlatform::serial_receive(std::uint8_t port) {
  SerialLine* serial = s_->line(port);
  return serial != nullptr ? serial->receive() : 0;
}

void PosixPlatform::serial_set_dtr(std::uint8_t port, bool raised) {
  if (SerialLine* serial = s_->line(port)) serial->set_dtr(raised);
}

void PosixPlatform::serial_deinitialise(std::uint8_t port) {
  if (SerialLine* serial = s_->line(port)) serial->release();
}

}  // namespace platform
