// The termination signals (SIGTERM, SIGINT, SIGQUIT) of the real platform.
// Before the call's records are at stake, one restores the console and
// ends the process with 1. Once held, the handler only notes it: a pipe
// that becomes readable then wakes every poll of the platform, with no
// window between a test of the note and the wait that follows it.
#pragma once

namespace platform {

// A signal the process was started with ignored (nohup, a BBS that ignores
// hang-ups) stays ignored: only one at its default gets `handler`.
void handle_if_default(int signal_number, void (*handler)(int), int flags);

// Handlers for the three signals that are at their default.
void catch_termination_signals();
// From now on a termination signal is only noted.
void hold_termination_signals();
// A termination signal caught, or held back by a sysop's tool while it
// replaces a file: either way, what waits should end.
bool termination_signal_noted();
// Readable once a signal has been noted; -1 when there is no pipe. A poll
// may list it beside its own descriptor (poll skips -1).
int termination_fd();

}  // namespace platform
