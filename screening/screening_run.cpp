#include "screening/screening_run.h"

#include <string>

#include "callerid/classify.h"
#include "callerid/report_line.h"
#include "callerid/time_template.h"
#include "config/config_file.h"
#include "platform/escaped_text.h"
#include "platform/platform.h"
#include "records/former_users.h"
#include "records/lockout_list.h"
#include "records/user_file.h"
#include "records/user_file_layout.h"
#include "run/call_end.h"
#include "run/exit_codes.h"
#include "run/held_open.h"
#include "run/run_state.h"
#include "run/stage_observer.h"
#include "screening/call_end.h"
#include "screening/countdown.h"
#include "screening/program_entry.h"
#include "term/fossil.h"
#include "term/input.h"
#include "term/output.h"

namespace ringsec {
namespace {

void open_serial_port() {
  com_port = config.modem_port;
  if (com_port == 0) return;
  if (fossil_initialise() != platform::SERIAL_DRIVER_PRESENT) {
    local_error("\a\xFE ERROR:NO FOSSIL DRIVER INSTALLED!");
    throw CallEnded::exit(EXIT_CALL_ENDED, "no serial driver serves the port");
  }
}

// How long a log held by another program is waited for: a rotation cuts
// it under its lock for a moment (on a busy disk its sync may take
// seconds), a capture appends the next report. A second ringsec on the
// node finds it held for a whole call, and stops.
constexpr unsigned LOG_HELD_WAIT_MS = 5000;

void open_logs() {
  platform::Platform& p = platform::current();
  platform::OpenResult opened =
      open_waiting_out_a_holder(config.bbs_log_path, platform::OpenMode::AppendText,
                                platform::Sharing::DenyWrite, LOG_HELD_WAIT_MS);
  if (!opened) {
    local_open_error(opened.error, "\a\xFE ERROR:Couldn't open 1st LOG File! (%s)\n",
                     platform::escaped_bytes(config.bbs_log_path).c_str());
    throw CallEnded::exit(EXIT_CALL_ENDED, "the BBS log cannot be opened");
  }
  bbs_log = std::move(opened.file);
  // The first half of this call's record: the line end that closes the
  // previous one.
  if (!bbs_log->write_text("\n")) show_log_write_failure("1st", config.bbs_log_path, *bbs_log);

  opened = open_waiting_out_a_holder(config.phone_log_path, platform::OpenMode::UpdateText,
                                     platform::Sharing::DenyWrite, LOG_HELD_WAIT_MS);
  if (!opened) {
    local_open_error(opened.error, "\a\xFE ERROR:Couldn't open 2nd LOG File! (%s)\n",
                     platform::escaped_bytes(config.phone_log_path).c_str());
    throw CallEnded::exit(EXIT_CALL_ENDED, "the phone log cannot be opened");
  }
  phone_log = std::move(opened.file);
  // The report is about to be read: from here a termination signal must
  // still annotate it, so that it never looks new to the next call.
  p.hold_termination();
}

class RealStartUp final : public StartUpSteps {
 public:
  void open_serial_port() override { ringsec::open_serial_port(); }
  void open_logs() override { ringsec::open_logs(); }
  void read_report() override { read_report_line(); }
};

// The ANSI device status request, then blanks over its four characters on
// a terminal that prints them instead of answering.
constexpr char ANSI_PROBE[] = "\x1B[6n\r    \r";

// How long the terminal has to answer, from the start of the probe.
constexpr unsigned PROBE_ANSWER_MS = 2000;

// An ANSI terminal answers with a cursor position report ending in "R".
// Every byte read here is otherwise discarded, local keys included.
void probe_ansi_terminal() {
  const std::uint64_t answer_by = platform::current().monotonic_clock_ms() + PROBE_ANSWER_MS;
  if (com_port != 0) {
    for (const char* c = ANSI_PROBE; *c != '\0'; ++c)
      transmit_to_caller(static_cast<std::uint8_t>(*c));
  }
  ansi_enabled = false;
  platform::wait_until(answer_by);
  const std::uint64_t deadline = drain_deadline();
  while (std::uint8_t c = poll_input_until(deadline)) {
    if (c == 'R') ansi_enabled = true;
  }
}

}  // namespace

// The area code goes in front of the number; positions it does not fill
// keep "?", so an empty or short area code can only be completed by the
// report and never yields an empty number.
void copy_area_code() {
  for (int i = 0; i < 3 && config.area_code[i] != '\0'; ++i) caller_number[i] = config.area_code[i];
}

void send_banner() {
  // The top edge: single at both ends, double in the middle.
  const std::string single(20, '\xC4');
  const std::string dbl(36, '\xCD');
  const std::string bottom(76, '\xC4');
  remote_printf("\x1B[0m\x1B[2J \x1B[0;35m\xDA%s%s%s\xBF\n", single.c_str(), dbl.c_str(),
                single.c_str());
  remote_printf(" \xB3        \x1B[1;36m%s %-41.41s        \x1B[0;35m\xB3\n", PROGRAM_TITLE,
                MAKER_CREDIT);
  remote_printf(
      " \xB3                  \x1B[1;37mCaller-ID Security Program for CID Modems"
      "                 \x1B[0;35m\xB3\n");
  remote_printf(" \xC0%s\xD9\n", bottom.c_str());
}

void start_up(StartUpSteps& steps) {
  load_config();
  // The title is shown now, unless the console is this port's line.
  platform::current().caller_port_known(config.modem_port);
  copy_area_code();
  steps.open_serial_port();
  select_user_file_layout();
  steps.open_logs();
  steps.read_report();
}

namespace {

void begin(ScreeningStage stage) {
  stage_observer().stage_begins(stage);
}

}  // namespace

bool screen_report() {
  begin(ScreeningStage::TimeTemplate);
  apply_time_template();
  begin(ScreeningStage::Classification);
  // An out-of-area call has no number to look up: straight to the countdown.
  if (classify_call()) return true;
  begin(ScreeningStage::LockoutList);
  check_lockout_list();
  return false;
}

void screen_records() {
  begin(ScreeningStage::UserFile);
  search_user_file();
  if (account_found) return;
  begin(ScreeningStage::FormerUsers);
  search_former_users();
}

bool screen_caller() {
  if (screen_report()) return true;
  screen_records();
  return false;
}

namespace {

// From here on every end of the call writes its records, and a
// termination signal noted during the start-up ends it first.
void greet_caller() {
  end_call_if_terminated();
  probe_ansi_terminal();
  platform::current().console_clear();
  send_banner();
}

}  // namespace

int run_screening() {
  try {
    RealStartUp steps;
    start_up(steps);
    greet_caller();
    screen_caller();
    confirm_entry();
  } catch (const CallEnded& end) {
    return end_call(end);
  }
  // The countdown ends every call it reaches: one that came back is not let
  // on.
  return end_call(CallEnded::hang_up("the countdown did not end the call"));
}

}  // namespace ringsec
