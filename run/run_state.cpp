/*
 * Defines the globals of one run, which other code reads and writes directly; reset_run_state()
 * overwrites them all, so it must come before anything is loaded into them.
 */
#include "run/run_state.h"

#include <cstring>

namespace ringsec {

ConfigRecord config;
CallSummary call_summary;
char caller_number[CALLER_NUMBER_LENGTH + 1];
char report_line[REPORT_LINE_SIZE];
std::unique_ptr<platform::DosFile> bbs_log;
std::unique_ptr<platform::DosFile> phone_log;
std::uint8_t com_port;
bool colour_echo;
bool ansi_enabled;
bool error_flag;
std::uint8_t entry_countdown;
bool account_found;

void reset_run_state() {
  std::memset(&config, 0, sizeof config);
  call_summary.clear();
  std::strcpy(caller_number, UNKNOWN_CALLER_NUMBER);
  std::memset(report_line, 0, sizeof report_line);
  bbs_log.reset();
  phone_log.reset();
  com_port = 0;
  colour_echo = false;
  ansi_enabled = true;
  error_flag = false;
  entry_countdown = 20;
  account_found = false;
}

// The sum is formed as unsigned before it is narrowed: 250 + 10 gives 260 and is stored as 255,
// not wrapped to 4.
void raise_entry_countdown(unsigned seconds) {
  unsigned raised = entry_countdown + seconds;
  entry_countdown = static_cast<std::uint8_t>(raised > 255 ? 255 : raised);
}

}  // namespace ringsec
