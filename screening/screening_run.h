// The screening run: start-up checks, the banner, then the stages in their
// fixed order. Never returns.
#pragma once

namespace ringsec {

[[noreturn]] void run_screening();

// The start-up of a run, up to and including the banner: configuration,
// serial port, user-file layout, both logs, the report and the ANSI probe.
// Ends the process on a failure.
void start_screening();
// Run step 7: the configured area code in front of the caller number.
void copy_area_code();
void send_banner();

// The stages before the countdown, in their fixed order; returns whether
// the call is out of area. A stage that refuses the caller ends the call.
// The stage observer hears what they find.
bool screen_caller();

}  // namespace ringsec
