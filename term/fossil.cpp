/*
 * Forwards each call to the current platform's serial driver, or answers it here when no port is
 * configured.
 */
#include "term/fossil.h"

#include "platform/platform.h"
#include "run/run_state.h"

namespace ringsec {
namespace {
// Needs com_port above 0, since 0 would wrap to port 255.
std::uint8_t driver_port() {
  return static_cast<std::uint8_t>(com_port - 1);
}
}  // namespace

std::uint16_t fossil_initialise() {
  if (com_port == 0) return 0;
  return platform::current().serial_initialise(driver_port());
}

bool fossil_transmit(std::uint8_t byte) {
  // False here would make transmit_to_caller end a local call as a lost carrier.
  if (com_port == 0) return true;
  return platform::current().serial_transmit(driver_port(), byte);
}

std::uint16_t fossil_status() {
  // This 0 also reads as no carrier, so poll_input tests com_port first.
  if (com_port == 0) return 0;
  return platform::current().serial_status(driver_port());
}

std::uint8_t fossil_receive() {
  if (com_port == 0) return 0;
  return platform::current().serial_receive(driver_port());
}

void fossil_set_dtr(bool raised) {
  if (com_port == 0) return;
  platform::current().serial_set_dtr(driver_port(), raised);
}

void fossil_deinitialise() {
  if (com_port == 0) return;
  platform::current().serial_deinitialise(driver_port());
}

}  // namespace ringsec
