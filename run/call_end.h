// The seam through which any stage ends the call. The work of the end (the
// summary to the mailbox and the logs, the port released) stands above the
// stages, so it is reached through a handler that the program installs at
// start; the stages and the input poll call only the functions below.
// None of them returns, but end_call_if_terminated when nothing is noted.
#pragma once

#include <cstdint>

namespace ringsec {

class CallEndHandler {
 public:
  virtual ~CallEndHandler() = default;
  [[noreturn]] virtual void finish_call(std::uint8_t exit_code) = 0;
  [[noreturn]] virtual void hang_up() = 0;
};

// The handler in force from now on; null leaves none.
void install_call_end(CallEndHandler* handler);

// Ends the call with `exit_code`. A caller is never let on once a
// termination signal is noted: that ends the call as below.
[[noreturn]] void finish_call(std::uint8_t exit_code);
// Disconnects the caller (DTR dropped) and ends the call with 1; once a
// termination signal is noted, ends it as below instead.
[[noreturn]] void hang_up();

// The token of a call ended by a termination signal.
inline constexpr const char* TERMINATED_TOKEN = " *TERMINATED*";

// Once the platform has noted a termination signal, ends the call as a
// lost carrier does: " *TERMINATED*" in the summary, then the records,
// with no DTR drop and exit code 1. Called after every wait, poll and
// transmit of a call; returns when no signal is noted.
void end_call_if_terminated();

}  // namespace ringsec
