/*
 * Keeps one terminal's descriptor and settings in file-level variables behind an armed flag, so
 * that the atexit hook and a signal handler, which get no arguments for them, can put the settings
 * back.
 */
#include "platform/posix_terminal_restore.h"

#include <termios.h>

#include <csignal>
#include <cstdlib>

namespace platform {
namespace {

// Reachable from the termination signals' handler and from atexit.
int restore_fd = -1;
termios restore_settings;
volatile std::sig_atomic_t restore_armed = 0;

void restore_terminal_at_exit() {
  restore_terminal();
}

}  // namespace

bool save_terminal_settings(int fd) {
  static bool registered = false;
  termios settings;
  if (tcgetattr(fd, &settings) != 0) return false;
  // Disarmed while the descriptor and settings are replaced, so that a signal in between cannot
  // apply a half-copied pair.
  restore_armed = 0;
  restore_fd = fd;
  restore_settings = settings;
  restore_armed = 1;
  if (!registered) {
    registered = true;
    std::atexit(restore_terminal_at_exit);
  }
  return true;
}

const termios& saved_terminal_settings() {
  return restore_settings;
}

void forget_terminal_settings() {
  restore_armed = 0;
}

void restore_terminal() {
  if (restore_armed) {
    restore_armed = 0;
    tcsetattr(restore_fd, TCSANOW, &restore_settings);
  }
}

}  // namespace platform
