#include "platform/posix_termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "platform/posix_held_signals.h"
#include "platform/posix_terminal_restore.h"

namespace platform {
namespace {

// The exit code of a call that ended: what the answering script expects of
// a run stopped before its records were at stake.
constexpr int TERMINATED_EXIT_CODE = 1;

volatile std::sig_atomic_t held = 0;
volatile std::sig_atomic_t noted = 0;
int pipe_fds[2] = {-1, -1};

// Async-signal-safe: a flag, a byte to a non-blocking pipe, or the
// console's settings put back and _exit. A second signal finds the note
// already taken and changes nothing.
void on_termination_signal(int) {
  if (!held) {
    restore_terminal();
    _exit(TERMINATED_EXIT_CODE);
  }
  int saved = errno;
  if (!noted) {
    noted = 1;
    if (pipe_fds[1] >= 0) {
      char byte = 1;
      ssize_t ignored = ::write(pipe_fds[1], &byte, 1);
      (void)ignored;
    }
  }
  errno = saved;
}

}  // namespace

void handle_if_default(int signal_number, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (sigaction(signal_number, nullptr, &old) != 0) return;
  if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void catch_termination_signals() {
  if (pipe_fds[0] < 0 && ::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_fds[0] = pipe_fds[1] = -1;
  }
  // No SA_RESTART: a write blocked on a console that stopped reading must
  // come back, so that the call can end.
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) handle_if_default(sig, on_termination_signal, 0);
}

void hold_termination_signals() {
  held = 1;
}

bool termination_signal_noted() {
  return noted != 0 || held_signal_pending();
}

int termination_fd() {
  return pipe_fds[0];
}

}  // namespace platform
