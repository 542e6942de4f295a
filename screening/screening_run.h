// The screening run: start-up checks, the banner, then the stages in their
// fixed order. Never returns.
#pragma once

namespace ringsec {

[[noreturn]] void run_screening();

// The steps of the start-up that a dry run takes its own way, trying what
// the real run does; each says whether the start-up goes on. The real run's
// end the process on a failure instead.
class StartUpSteps {
 public:
  virtual ~StartUpSteps() = default;
  virtual bool open_serial_port() = 0;
  virtual bool open_logs() = 0;
  virtual bool read_report() = 0;
};

// The start-up in its order, up to the report: configuration, area code,
// serial port, user-file layout, both logs, the report. False when a step
// refused to go on.
bool start_up(StartUpSteps& steps);

// The start-up of a run, up to and including the banner: start_up with the
// real steps, then the ANSI probe. Ends the process on a failure.
void start_screening();
// Run step 7: the configured area code in front of the caller number.
void copy_area_code();
void send_banner();

// The stages before the countdown, in their fixed order; returns whether
// the call is out of area. A stage that refuses the caller ends the call.
// The stage observer hears what they find.
bool screen_caller();
// The first of them, which decide from the report and the lockout list
// alone: the time template, the classification and, for a call with a
// number, the lockout list. Returns whether the call is out of area.
bool screen_report();

}  // namespace ringsec
