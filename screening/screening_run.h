// The screening run: start-up checks, the banner, then the stages in their
// fixed order. Never returns.
#pragma once

namespace ringsec {

[[noreturn]] void run_screening();

// The start-up of a run, up to and including the banner: configuration,
// serial port, user-file layout, both logs. Ends the process on a failure.
void start_screening();
void send_banner();

}  // namespace ringsec
