// The seam through which any stage ends the call. The work of the end (the
// summary to the mailbox and the logs, the port released) stands above the
// stages, so it is reached through a handler that the program installs at
// start; the stages and the input poll call only the two functions below.
// Neither returns.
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

// Ends the call with `exit_code`.
[[noreturn]] void finish_call(std::uint8_t exit_code);
// Disconnects the caller (DTR dropped) and ends the call with 1.
[[noreturn]] void hang_up();

}  // namespace ringsec
