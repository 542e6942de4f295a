#include "platform/posix_held_signals.h"

#include <csignal>

namespace platform {

namespace {

// Every signal whose default is to end or stop the process and that another
// program may send, SIGPIPE too: output to a reader gone ends the tool only
// once the file is whole.
constexpr int HELD[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGTSTP,   SIGPIPE, SIGALRM,
                        SIGUSR1, SIGUSR2, SIGTTIN, SIGTTOU, SIGVTALRM, SIGPROF};

// How many HeldSignals stand: without one, nothing is held and nothing is
// asked of the kernel.
int holders = 0;

}  // namespace

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : HELD) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &before_);
  ++holders;
}

HeldSignals::~HeldSignals() {
  --holders;
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

bool held_signal_pending() {
  if (holders == 0) return false;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal_number : HELD) {
    if (sigismember(&pending, signal_number) == 1) return true;
  }
  return false;
}

void write_beyond_size_limit_fails() {
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
