// The screening run: the start-up checks, the banner, the stages in their
// fixed order, and the work of the call's end.
#pragma once

namespace ringsec {

// One call, from the configuration to the end of the call's records;
// returns the exit code.
int run_screening();

// The steps of the start-up that a dry run takes its own way, trying what
// the real run does. A step that cannot be made ends the run: it throws
// CallEnded::exit, with the real run's message shown.
class StartUpSteps {
 public:
  virtual ~StartUpSteps() = default;
  virtual void open_serial_port() = 0;
  virtual void open_logs() = 0;
  virtual void read_report() = 0;
};

// The start-up in its order, up to the report: configuration, area code,
// serial port, user-file layout, both logs, the report.
void start_up(StartUpSteps& steps);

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
// The rest, for a call with a number: the user file and, for a caller
// without an account, the former users.
void screen_records();

}  // namespace ringsec
