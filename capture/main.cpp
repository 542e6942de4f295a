// ringsec-capture: mgetty's cnd-program, or the capture step of another
// answering program; fills the phone log that ringsec reads.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <istream>

#include "capture/capture_main.h"
#include "platform/dos_clock.h"
#include "platform/posix_io.h"
#include "platform/privileges.h"
#include "platform/system_log.h"
#include "platform/timed_input.h"
#include "ringsec_version.h"

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Blocked, not caught: one that comes while a refused call's records are
// written waits, and the process then exits with its own code, the
// records whole.
void hold_termination_signals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  platform::open_closed_standard_handles();
  // The first argument only, as ringsec itself answers it.
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "ringsec-capture " << RINGSEC_VERSION << "\n";
    return 0;
  }
  std::timespec now{};
  std::timespec_get(&now, TIME_UTC);
  platform::DosDate date = platform::dos_date_of(now);
  platform::DosTime time = platform::dos_time_of(now);

  // The limit runs from the start: reading the configuration counts too.
  platform::TimedInput input(0, ringsec::capture::MESSAGE_READ_LIMIT_MS);
  std::istream standard_input(&input);

  ringsec::capture::CaptureContext context;
  context.call_date = environment("CALL_DATE");
  context.call_time = environment("CALL_TIME");
  context.now = {date.month, date.day, time.hour, time.minute};
  context.message = &standard_input;
  context.message_ran_out = [&input] { return input.ran_out(); };
  context.out = &std::cout;
  context.err = &std::cerr;
  context.log_problem = [](const std::string& message) {
    platform::log_system_error("ringsec-capture", message);
  };
  context.become_owner = [](platform::Installation& installation) -> ringsec::capture::Problem {
    platform::OwnerChange change = platform::become_installation_owner(installation, false);
    if (change) return std::nullopt;
    return change.problem;
  };
  context.hold_termination = hold_termination_signals;
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = ringsec::capture::capture_main(args, context);
  std::cout.flush();
  return code;
}
