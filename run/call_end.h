// How a call ends. Whatever notices the end (a stage that refuses the
// caller, the countdown, the input poll that finds the carrier gone, the
// transmit to a caller who stopped reading, a termination signal, a step
// of the start-up that cannot be made) throws one CallEnded, and nothing
// else is thrown. It is caught once, at the top: run_screening does the
// work of the end there and returns the exit code; a quiet screening and
// ringsec-try read from it how the call would have ended.
#pragma once

#include <string>

namespace ringsec {

class CallEnded {
 public:
  enum class Kind {
    // Before the call: nothing is written, the port is left as it is (a
    // start-up that cannot go on, the end of the setup screen).
    Exit,
    // The records, the port released, the code: 0 lets the caller on.
    Finish,
    // DTR dropped, then as Finish with code 1.
    HangUp,
    // The caller is gone: " *LOST CD*", then as Finish with 1, no DTR drop.
    LostCarrier,
    // A termination signal: " *TERMINATED*", then as a lost carrier.
    Terminated,
  };

  // `reason` says why, in the words of whoever ends the call, for a sysop.
  static CallEnded exit(int exit_code, std::string reason);
  static CallEnded finish(int exit_code, std::string reason);
  static CallEnded hang_up(std::string reason);
  static CallEnded lost_carrier(std::string reason);
  static CallEnded terminated();

  Kind kind() const { return kind_; }
  int exit_code() const { return exit_code_; }
  const std::string& reason() const { return reason_; }

 private:
  CallEnded(Kind kind, int exit_code, std::string reason);

  Kind kind_;
  int exit_code_;
  std::string reason_;
};

// The tokens of the ends that come from outside a stage; the work of the
// end appends them.
inline constexpr const char* LOST_CARRIER_TOKEN = " *LOST CD*";
inline constexpr const char* TERMINATED_TOKEN = " *TERMINATED*";

// Once the platform has noted a termination signal, ends the call with
// CallEnded::terminated(). Called after every wait, poll and transmit of a
// call, so that a stage that hangs up has made its last check already;
// returns when no signal is noted.
void end_call_if_terminated();

}  // namespace ringsec
