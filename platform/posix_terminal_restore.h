// The console's settings as they were before the platform changed them,
// held once and put back on every way out: at the platform's end, at exit,
// and in the termination signals' handler.
#pragma once

#include <termios.h>

namespace platform {

// Takes the settings of the terminal `fd` as the ones to put back, on a
// descriptor of its own that outlives `fd`; false when it has none.
// restore_terminal puts them back from now on. Settings saved already are
// kept: they are the ones from before any change.
bool save_terminal_settings(int fd);
// Whether settings are saved and not yet put back.
bool terminal_settings_saved();
// The settings saved.
const termios& saved_terminal_settings();

// Until the caller's port is known, the controlling terminal may be the
// caller's line, and its signal characters (Ctrl-C, Ctrl-\, Ctrl-Z) would
// reach this process from the caller: they are turned off on the terminal
// `fd` at once, its settings saved first. The first act of a run, before
// anything is read; false where `fd` is no terminal.
bool quiet_terminal_signals(int fd);
// The same for the controlling terminal, where there is one.
void quiet_controlling_terminal();

// Puts the saved settings back, once; safe in a signal handler. The
// process only ends after it: the terminal's own signals (SIGINT,
// SIGQUIT, SIGTSTP, SIGTTOU) are blocked first, so that a signal character
// the terminal takes from then on neither kills nor stops it on its way
// out.
void restore_terminal();

}  // namespace platform
