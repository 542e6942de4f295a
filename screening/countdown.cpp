#include "screening/countdown.h"

#include <cstdint>

#include "platform/platform.h"
#include "run/call_end.h"
#include "run/exit_codes.h"
#include "run/run_state.h"
#include "term/input.h"
#include "term/output.h"

namespace ringsec {
namespace {

constexpr std::uint8_t ENTER = 0x0D;
constexpr std::uint8_t REFUSE = 0xFE;
constexpr unsigned TICK_MS = 1000;

// Reads what arrived during the last second. ENTER anywhere in it confirms;
// either ENTER or FEh ends the count after this tick.
void drain_input(bool& confirmed) {
  const std::uint64_t deadline = drain_deadline();
  while (std::uint8_t c = poll_input_until(deadline)) {
    if (c == ENTER) {
      confirmed = true;
      entry_countdown = 1;
    } else if (c == REFUSE) {
      entry_countdown = 1;
    }
  }
}

}  // namespace

void confirm_entry() {
  remote_printf(
      "\r               \n\x1B[34mHit the \x1B[0;35m[\x1B[1;37mENTER\x1B[0;35m] "
      "\x1B[1;34mkey\x1B[0;35m! \x1B[1;32m[");
  bool confirmed = false;
  int previous_digits = 0;
  // Ticks keep to a grid of whole seconds from the prompt, so time spent
  // draining a busy line comes out of the next tick's wait.
  std::uint64_t tick_end = platform::current().monotonic_clock_ms();
  while (entry_countdown != 0) {
    int digits = entry_countdown >= 100 ? 3 : 2;
    remote_printf("\x1B[1;5;31m%02d\x1B[0;1;32m]\x1B[0;35m:", entry_countdown);
    // A two-digit count after a three-digit one is one column shorter:
    // blank the column the longer one left behind.
    if (digits < previous_digits) send_text(" \b");
    tick_end += TICK_MS;
    platform::wait_until(tick_end);
    drain_input(confirmed);
    // Back over the digits, "]" and ":", so the next count replaces this one.
    send_text(digits == 3 ? "\b\b\b\b\b" : "\b\b\b\b");
    previous_digits = digits;
    --entry_countdown;
  }
  if (!confirmed) {
    remote_printf(
        "\r\x1B[0;1;5mPlease call back when you are there, and ready to logon!!!\x1B[0m\n");
    call_summary.append(" *NO ENTER*");
    throw CallEnded::hang_up("no ENTER within the countdown");
  }
  remote_printf("\r\x1B[0;1mThank you. Please Wait while Loading...");
  throw CallEnded::finish(EXIT_LET_ON, "the caller pressed ENTER");
}

}  // namespace ringsec
