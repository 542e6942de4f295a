/*
 * Polls the keyboard and the line for one byte, ending the call by exception when it cannot go on;
 * a drain fixes its deadline once and passes it to each poll.
 */
#include "term/input.h"

#include "platform/platform.h"
#include "run/call_end.h"
#include "run/run_state.h"
#include "term/fossil.h"

namespace ringsec {

std::uint8_t poll_input() {
  end_call_if_terminated();
  platform::Platform& p = platform::current();
  // A local key wins: the port is not read and the carrier not tested.
  if (p.console_key_waiting()) return p.console_read_key();
  if (com_port == 0) return 0;
  std::uint16_t status = fossil_status();
  // Tested before the data bit: bytes still waiting after the carrier drops are not read.
  if ((status & platform::STATUS_CARRIER) == 0)
    throw CallEnded::lost_carrier("the carrier was lost");
  if ((status & platform::STATUS_DATA_READY) != 0) return fossil_receive();
  return 0;
}

std::uint64_t drain_deadline() {
  return platform::current().monotonic_clock_ms() + DRAIN_LIMIT_MS;
}

std::uint8_t poll_input_until(std::uint64_t deadline) {
  if (platform::current().monotonic_clock_ms() >= deadline) return 0;
  return poll_input();
}

}  // namespace ringsec
