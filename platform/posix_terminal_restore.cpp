#include "platform/posix_terminal_restore.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "platform/posix_io.h"

namespace platform {
namespace {

// Reachable from the termination signals' handler and from atexit.
int restore_fd = -1;
termios restore_settings;
volatile std::sig_atomic_t restore_armed = 0;

void restore_terminal_at_exit() {
  restore_terminal();
}

// SIGTTOU too: a process in the terminal's background puts the settings
// back as well, and is not stopped for it.
void block_terminal_signals() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal_number : {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU}) sigaddset(&blocked, signal_number);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

// A process in the terminal's background may change its settings as well:
// SIGTTOU, blocked, does not stop it.
int set_terminal(int fd, const termios& settings) {
  sigset_t tty_output, before;
  sigemptyset(&tty_output);
  sigaddset(&tty_output, SIGTTOU);
  sigprocmask(SIG_BLOCK, &tty_output, &before);
  int result = retrying([&] { return tcsetattr(fd, TCSANOW, &settings); });
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return result;
}

}  // namespace

bool save_terminal_settings(int fd) {
  static bool registered = false;
  if (restore_armed) return true;
  termios settings;
  if (tcgetattr(fd, &settings) != 0) return false;
  // The console's own descriptor closes where it turns out to be the
  // caller's line; the settings are put back all the same.
  int own = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (own < 0) return false;
  if (restore_fd >= 0) ::close(restore_fd);
  restore_fd = own;
  restore_settings = settings;
  restore_armed = 1;
  if (!registered) {
    registered = true;
    std::atexit(restore_terminal_at_exit);
  }
  return true;
}

bool terminal_settings_saved() {
  return restore_armed != 0;
}

const termios& saved_terminal_settings() {
  return restore_settings;
}

bool quiet_terminal_signals(int fd) {
  if (!save_terminal_settings(fd)) return false;
  termios quiet;
  if (tcgetattr(fd, &quiet) != 0) return false;
  if ((quiet.c_lflag & ISIG) == 0) return true;
  quiet.c_lflag &= ~ISIG;
  return set_terminal(fd, quiet) == 0;
}

void quiet_controlling_terminal() {
  OwnedFd tty = open_retrying("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty && isatty(tty.get())) quiet_terminal_signals(tty.get());
}

void restore_terminal() {
  if (restore_armed) {
    restore_armed = 0;
    block_terminal_signals();
    tcsetattr(restore_fd, TCSANOW, &restore_settings);
  }
}

}  // namespace platform
