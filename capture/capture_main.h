// ringsec-capture: appends the caller-ID report of the call that is ringing
// to the phone log of an installation, before the call is answered.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture/report_message.h"
#include "platform/dos_path.h"

namespace ringsec::capture {

inline constexpr const char* CAPTURE_USAGE_TEXT =
    "usage: ringsec-capture [--refuse=locked[,blocked]] --dir INSTALLATION TTY NUMBER NAME\n"
    "                       [RINGS [CALLED]]\n"
    "       ringsec-capture [--refuse=locked[,blocked]] --dir INSTALLATION --lines < MESSAGE\n"
    "       ringsec-capture --help | --version\n";

// What went wrong in a step, in a sentence for standard error and the
// system log; none when nothing did. Every step of the capture that can go
// wrong says so this way; only a report not captured turns a call away.
using Problem = std::optional<std::string>;

// As mgetty reads the exit code of its cnd-program.
enum CaptureExit : int {
  CAPTURE_ANSWER = 0,        // the call is answered: its report captured, and not refused
  CAPTURE_NOT_ANSWERED = 1,  // it rings out: --refuse turned it away, or its report not captured
};

// How long another program may hold the phone log before the report is
// given up: mgetty waits for this program before it answers.
inline constexpr unsigned PHONE_LOG_WAIT_MS = 3000;
// How long --lines reads standard input in all: mgetty waits for this
// program before it answers, and a sender that trickles bytes must not
// hold the call.
inline constexpr unsigned MESSAGE_READ_LIMIT_MS = 10000;

// What the process was started with besides its arguments.
struct CaptureContext {
  std::optional<std::string> call_date;  // CALL_DATE, MMDD
  std::optional<std::string> call_time;  // CALL_TIME, HHMM
  CallTime now;                          // the local clock
  std::istream* message = nullptr;       // standard input, for --lines
  std::ostream* out = nullptr;           // standard output, for --help
  std::ostream* err = nullptr;           // standard error
  // The system log, given each problem without the program's name.
  std::function<void(const std::string&)> log_problem;
  // Whether the reading of `message` stopped at MESSAGE_READ_LIMIT_MS.
  std::function<bool()> message_ran_out;
  // Started as root: becomes the owner of the installation directory, just
  // opened, or says why it could not. Called before anything in it is
  // opened.
  std::function<Problem(platform::Installation& installation)> become_owner;
  // From here until the process ends, a termination signal waits: called
  // before a refusal's decision and its records, which stand whole.
  std::function<void()> hold_termination;
};

// `args` are the arguments after the program name. CAPTURE_NOT_ANSWERED
// for a call that --refuse turns away, its records written, and for one
// whose report is not captured where ringsec could take an earlier report
// for it: mgetty does not answer a call whose cnd-program exits 1. Other
// faults (a report cut, a name left out, a bad --refuse) answer the call.
// Every problem goes to standard error and to the system log.
int capture_main(const std::vector<std::string>& args, const CaptureContext& context);

}  // namespace ringsec::capture
