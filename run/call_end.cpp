#include "run/call_end.h"

#include "platform/platform.h"
#include "run/exit_codes.h"
#include "run/run_state.h"

namespace ringsec {
namespace {

CallEndHandler* handler_in_force = nullptr;

}  // namespace

void install_call_end(CallEndHandler* handler) {
  handler_in_force = handler;
}

// Without a handler the process still ends, with the code it was given:
// a call is never carried on past its end.
void finish_call(std::uint8_t exit_code) {
  if (exit_code == EXIT_LET_ON) end_call_if_terminated();
  if (handler_in_force != nullptr) handler_in_force->finish_call(exit_code);
  platform::exit_process(exit_code);
}

void hang_up() {
  end_call_if_terminated();
  if (handler_in_force != nullptr) handler_in_force->hang_up();
  platform::exit_process(EXIT_CALL_ENDED);
}

// The end that follows calls none of the checks, so a second signal during
// it changes nothing; its waits only return at once.
void end_call_if_terminated() {
  if (!platform::current().termination_noted()) return;
  call_summary.append(TERMINATED_TOKEN);
  finish_call(EXIT_CALL_ENDED);
}

}  // namespace ringsec
