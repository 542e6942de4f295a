/*
 * Builds the exception that ends a call, each factory setting its kind; nothing is hung up or
 * written until the catcher acts on it.
 */
#include "run/call_end.h"

#include <utility>

#include "platform/platform.h"
#include "run/exit_codes.h"

namespace ringsec {

CallEnded::CallEnded(Kind kind, int exit_code, std::string reason)
    : kind_(kind), exit_code_(exit_code), reason_(std::move(reason)) {}

CallEnded CallEnded::exit(int exit_code, std::string reason) {
  return CallEnded(Kind::Exit, exit_code, std::move(reason));
}

CallEnded CallEnded::finish(int exit_code, std::string reason) {
  return CallEnded(Kind::Finish, exit_code, std::move(reason));
}

// Returns the object without throwing it, so the caller has to write throw, as search_user_file
// does.
CallEnded CallEnded::hang_up(std::string reason) {
  return CallEnded(Kind::HangUp, EXIT_CALL_ENDED, std::move(reason));
}

CallEnded CallEnded::lost_carrier(std::string reason) {
  return CallEnded(Kind::LostCarrier, EXIT_CALL_ENDED, std::move(reason));
}

CallEnded CallEnded::terminated() {
  return CallEnded(Kind::Terminated, EXIT_CALL_ENDED, "a termination signal ended the call");
}

// Tests once and does not wait; the throw leaves the calling stage here, so its later steps are
// not run.
void end_call_if_terminated() {
  if (platform::current().termination_noted()) throw CallEnded::terminated();
}

}  // namespace ringsec
