// The console's settings as they were before the platform changed them,
// held once and put back on every way out: at the platform's end, at exit,
// and in the termination signals' handler.
#pragma once

#include <termios.h>

namespace platform {

// Takes the settings of the terminal `fd` as the ones to put back; false
// when it has none. restore_terminal puts them back from now on.
bool save_terminal_settings(int fd);
// The settings saved last.
const termios& saved_terminal_settings();
// The terminal was left as it was: nothing is to be put back.
void forget_terminal_settings();
// Puts the saved settings back, once; safe in a signal handler.
void restore_terminal();

}  // namespace platform
