// The checks of RINGSEC.CFG: a COM port ringsec could not use, search
// strings that occur in every report, a time template that never matches
// or never sets the clock.
#include <cstring>
#include <string>

#include "callerid/time_template.h"
#include "config/config_file.h"
#include "run/run_state.h"
#include "tryout/checkers.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {

// A file lock needs no more than the right to open the file: a user of
// this machine who can reach the installation can hold its logs and its
// list locked, and every call meanwhile stops or is turned away.
void check_installation_folder(const DryRunPlatform& machine, Report& report) {
  if (!machine.installation_open_to_others()) return;
  report.note("the installation",
              "every user of this machine can reach its files, and any of them can hold them "
              "locked: calls then stop or are turned away (chmod 750 on the BBS's folder)");
}

// ringsec says only "NO FOSSIL DRIVER INSTALLED!" when the configured port
// cannot be used; the check says which device that is and why.
void check_serial_port(const DryRunPlatform& machine, Report& report) {
  if (config.modem_port == 0) return;
  DryRunPlatform::SerialDevice port = machine.describe_serial_port(config.modem_port);
  std::string device = quoted_path(port.entry);
  if (port.device != port.entry) device += " (" + quoted_path(port.device) + ")";
  if (port.answered_line) {
    report.note(CONFIG_FILE_NAME,
                "COM" + std::to_string(config.modem_port) + " is " + device + ": " + ANSWERED_LINE);
    return;
  }
  if (port.usable) return;
  report.finding(CONFIG_FILE_NAME, "COM" + std::to_string(config.modem_port) + " is " + device +
                                       ": " + printable(port.problem) +
                                       ": every call ends at start-up with NO FOSSIL DRIVER "
                                       "INSTALLED!");
}

namespace {

std::string field_text(const char* field) {
  return std::string(field, strnlen(field, CONFIG_TEXT_FIELD));
}

// Every search is a substring search, and an empty string occurs in every
// report: what that does to every call, field by field, in the order they
// are checked.
struct EmptyStringFinding {
  char (ConfigRecord::*field)[CONFIG_TEXT_FIELD];
  const char* what;
};
constexpr EmptyStringFinding EMPTY_STRING_FINDINGS[] = {
    {&ConfigRecord::call_block_string,
     "the call-block string is empty: it occurs in every report, so every call is blocked"},
    {&ConfigRecord::out_of_area_string,
     "the out-of-area string is empty: every call that is not blocked is out of area, with no "
     "number and no lookup"},
    {&ConfigRecord::long_distance_string,
     "the long-distance string is empty: every call is marked long distance"},
    {&ConfigRecord::name_string,
     "the name string is empty: the phone owner is the report up to its first byte 255"},
    {&ConfigRecord::time_template,
     "the time template is empty: it matches every report at once, the clock is never set and "
     "every stamp reads 00/00 00:00"},
};

// A template with text: its codes, each of which a report that reaches it
// reads.
void check_time_codes(const std::string& time_template, Report& report) {
  const std::string where = CONFIG_FILE_NAME;
  bool has[4] = {false, false, false, false};
  for (std::size_t i = 0; i < time_template.size(); ++i) {
    int code = time_code_at(time_template.c_str() + i);
    if (code == LITERAL_CHARACTER) continue;
    if (code == BAD_TIME_CODE) {
      report.finding(where, "the time template " + quoted(time_template) +
                                " holds an \"@\" not followed by 1 to 4: a report that reaches "
                                "it ends the call with TIME STRING ERROR");
      return;
    }
    has[code] = true;
    ++i;
  }
  if (!(has[0] && has[1] && has[2] && has[3])) {
    report.note(where, "the time template lacks one of @1 to @4: the clock is never set");
  }
}

}  // namespace

void check_search_strings(Report& report) {
  for (const EmptyStringFinding& empty : EMPTY_STRING_FINDINGS) {
    if (field_text(config.*empty.field).empty()) report.finding(CONFIG_FILE_NAME, empty.what);
  }
  std::string time_template = field_text(config.time_template);
  if (!time_template.empty()) check_time_codes(time_template, report);
}

}  // namespace ringsec::tryout
