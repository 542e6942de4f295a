#include "tryout/dry_run.h"

#include <cstring>
#include <vector>

#include "callerid/classify.h"
#include "callerid/report_line.h"
#include "callerid/time_template.h"
#include "config/config_file.h"
#include "platform/dos_clock.h"
#include "records/record_observer.h"
#include "records/user_file_layout.h"
#include "screening/run_state.h"
#include "screening/screening_run.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {
namespace {

using platform::DryRunPlatform;

const char FORMER_USER_LIST[] = "C:\\RA\\DBASE.OLD";

// What the record stages found, copied out of their buffers.
class Findings : public RecordObserver {
 public:
  struct UserMatch {
    int record_number;
    std::optional<std::string> user_name;  // empty when its field is corrupt
    std::optional<std::string> alias;
  };
  struct FormerMatch {
    unsigned line_number;
    std::string user_name, alias, last_call;
  };

  void lockout_entry_applies(const LockoutMatch& match) override { lockout = match; }
  void user_record_matches(int record_number, const UserRecordView& view) override {
    UserMatch m{record_number, std::nullopt, std::nullopt};
    if (view.user_name != nullptr) m.user_name = view.user_name;
    if (view.alias != nullptr) m.alias = view.alias;
    users.push_back(m);
  }
  void former_user_matches(unsigned line_number, const FormerUserFields& fields) override {
    former.push_back(FormerMatch{line_number, fields.user_name, fields.alias, fields.last_call});
  }

  std::optional<LockoutMatch> lockout;
  std::vector<UserMatch> users;
  std::vector<FormerMatch> former;
};

bool opens(const char* dos_path, platform::OpenMode mode = platform::OpenMode::ReadText) {
  return static_cast<bool>(
      platform::current().open_file(dos_path, mode, platform::Sharing::DenyNone));
}

// The report from the phone log, read as ringsec reads it but without
// opening the log for writing. Empty when ringsec would not screen it.
std::optional<std::string> report_from_phone_log(std::ostream& out) {
  platform::OpenResult log = platform::current().open_file(
      config.phone_log_path, platform::OpenMode::ReadText, platform::Sharing::DenyWrite);
  if (!log) {
    out << "phone log:     " << quoted_path(config.phone_log_path)
        << " cannot be opened: ringsec would stop at start-up (exit 1)\n";
    return std::nullopt;
  }
  ReportTail tail = read_report_tail(*log.file);
  if (tail.annotated) {
    out << "phone log:     " << quoted_path(config.phone_log_path)
        << ": the last line is already annotated (\\xDB): ringsec would stop with \"Last Caller "
           "info not saved in logs!\" (exit 1); give the report as an argument to try it\n";
    return std::nullopt;
  }
  out << "phone log:     " << quoted_path(config.phone_log_path)
      << ": the last line, not yet annotated\n";
  return std::string(tail.line);
}

// The report as ringsec would take it, had the capture program appended
// the given line to the phone log: read by ringsec's own reader from a copy
// of that log's end held in memory. Empty when ringsec would not screen it.
std::optional<std::string> as_report_line(const std::string& given, std::ostream& out) {
  platform::OpenResult log = platform::open_memory_file("\r\n" + given + "\r\n", true);
  if (!log) {
    out << "ringsec-try: cannot hold the report in memory\n";
    return std::nullopt;
  }
  ReportTail tail = read_report_tail(*log.file);
  if (tail.annotated) {
    out << "report:        " << quoted(given)
        << " carries the mark \\xDB of a processed report: ringsec would stop with \"Last "
           "Caller info not saved in logs!\" (exit 1)\n";
    return std::nullopt;
  }
  if (given != tail.line) {
    out << "note:          ringsec reads only the last piece of a line, up to its first control "
           "byte, at most 127 characters\n";
  }
  return std::string(tail.line);
}

void show_template(const TemplateMatch& match, std::ostream& out) {
  out << "time template: " << quoted(config.time_template);
  switch (match.outcome) {
    case TemplateMatch::CodeError:
      out << " holds an \"@\" not followed by 1 to 4: TIME STRING ERROR\n";
      return;
    case TemplateMatch::TemplateError:
      out << " is not in the report: TIME ERROR\n";
      return;
    case TemplateMatch::Matched:
      break;
  }
  static const char* NAMES[4] = {"month", "day", "hour", "minute"};
  out << " matches:";
  for (int i = 0; i < 4; ++i) {
    out << (i ? ", " : " ") << NAMES[i] << ' ';
    if (match.read[i]) {
      out << static_cast<int>(match.value[i]);
    } else {
      out << "not in the template";
    }
  }
  out << "\n";
}

void show_clock(const TemplateMatch& match, const DryRunPlatform& machine, std::ostream& out) {
  if (match.outcome != TemplateMatch::Matched) return;
  out << "stamp:         " << escape_bytes(std::string(call_summary.text()).substr(0, 11)) << "\n";
  auto dates = machine.events_of(DryRunPlatform::Call::SetDate);
  auto times = machine.events_of(DryRunPlatform::Call::SetTime);
  if (dates.empty() || times.empty()) {
    out << "clock:         not set: the template lacks one of @1 to @4\n";
    return;
  }
  const platform::DosDate& d = dates.front().date;
  const platform::DosTime& t = times.front().time;
  char text[96];
  out << "clock:         ";
  if (platform::dos_date_valid(d)) {
    std::snprintf(text, sizeof text, "date would be set to %04d-%02d-%02d (year kept)", d.year,
                  d.month, d.day);
  } else {
    std::snprintf(text, sizeof text, "month %d, day %d: DOS refuses the date, it stays", d.month,
                  d.day);
  }
  out << text << "; ";
  if (platform::dos_time_valid(t)) {
    std::snprintf(text, sizeof text, "time to %02d:%02d (seconds kept)", t.hour, t.minute);
  } else {
    std::snprintf(text, sizeof text, "hour %d, minute %d: DOS refuses the time, it stays", t.hour,
                  t.minute);
  }
  out << text << "\n";
}

void show_lockout(const Findings& found, std::ostream& out) {
  if (!found.lockout) {
    out << (opens("RINGSEC.DAT") ? "lockout list:  no entry applies\n"
                                 : "lockout list:  RINGSEC.DAT not found: no entry applies\n");
    return;
  }
  const LockoutMatch& m = *found.lockout;
  out << "lockout list:  RINGSEC.DAT line " << m.line_number
      << (m.continuation ? " (its part after byte 127)" : "") << " applies: pattern "
      << quoted_pattern(m.pattern) << ", code " << quoted(m.code) << ", "
      << (m.warning ? "warning" : "lock");
  if (m.warning && m.code.empty()) {
    out << ", no message file\n";
    return;
  }
  char path[MESSAGE_FILE_PATH_SIZE];
  form_message_file_path(path, config.text_dir, sizeof config.text_dir, m.code.c_str());
  out << ", message file " << quoted_path(path) << (opens(path) ? " found" : " not found") << "\n";
}

void show_users(const Findings& found, std::ostream& out) {
  out << "user file:     " << quoted_path(user_file_path);
  if (!opens(user_file_path, platform::OpenMode::ReadBinary)) {
    out << " not found: the caller is taken as new\n";
    return;
  }
  if (found.users.empty()) {
    out << ": no record matches\n";
    return;
  }
  out << "\n";
  for (const auto& u : found.users) {
    out << "  record " << u.record_number << ": name "
        << (u.user_name ? quoted(*u.user_name) : std::string("(corrupt)")) << ", alias "
        << (u.alias ? quoted(*u.alias) : std::string("(corrupt)"));
    if (u.user_name && u.alias && *u.user_name == *u.alias) out << " (the same: not shown)";
    out << "\n";
  }
}

void show_former_users(const Findings& found, std::ostream& out) {
  out << "former users:  " << quoted_path(FORMER_USER_LIST);
  if (!opens(FORMER_USER_LIST)) {
    out << " not found: nothing more than *NEW*\n";
    return;
  }
  if (found.former.empty()) {
    out << ": no line holds the number\n";
    return;
  }
  out << "\n";
  for (const auto& f : found.former) {
    out << "  line " << f.line_number << ": name " << quoted(f.user_name) << ", alias "
        << quoted(f.alias) << ", last call " << quoted(f.last_call) << "\n";
  }
}

std::string refusal_reason(const TemplateMatch& match, const CallClass& call,
                           const Findings& found) {
  if (match.outcome == TemplateMatch::CodeError) return "the time template holds a bad @ code";
  if (match.outcome == TemplateMatch::TemplateError) {
    return "the report does not hold the time template";
  }
  if (call.kind == CallKind::CallBlock) return "the caller blocked the number (call block)";
  if (std::strchr(caller_number, '?') != nullptr) return "the number is incomplete";
  if (found.lockout && !found.lockout->warning) return "a lockout entry locks the number out";
  if (std::strstr(call_summary.text(), "USERFILE PROBLEM!") != nullptr) {
    return "the user file is corrupt";
  }
  return "a stage ended the call";
}

}  // namespace

int dry_run(const std::optional<std::string>& report, DryRunPlatform& machine, std::ostream& out) {
  reset_run_state();
  ansi_enabled = false;  // the caller's copy is kept plain
  try {
    load_config();
  } catch (const platform::DryRunExit&) {
    out << screen_lines(machine.console_bytes(), "ringsec-try: ");
    return TRY_USAGE;
  }
  copy_area_code();
  // The port is never opened: the run is LOCAL whatever is configured.
  com_port = 0;
  select_user_file_layout();

  std::optional<std::string> given = report;
  if (given && !opens(config.phone_log_path)) {
    out << "note:          the phone log " << quoted_path(config.phone_log_path)
        << " cannot be opened: ringsec itself would stop at start-up\n";
  }
  if (!given) {
    given = report_from_phone_log(out);
    if (!given) return TRY_REFUSED;
  }
  std::optional<std::string> read = as_report_line(*given, out);
  if (!read) return TRY_REFUSED;
  const std::string& line = *read;
  std::memcpy(report_line, line.c_str(), line.size() + 1);
  out << "report:        " << quoted(line) << "\n";
  if (config.modem_port != 0) {
    out << "port:          COM" << static_cast<int>(config.modem_port)
        << " is configured; the dry run stays LOCAL\n";
  }

  TemplateMatch match = match_time_template(config.time_template, report_line);
  CallClass call = classify_report(report_line, config);
  Findings found;
  machine.clear();
  bool ended = false;
  try {
    screen_caller(&found);
  } catch (const platform::DryRunExit&) {
    ended = true;
  }

  show_template(match, out);
  show_clock(match, machine, out);
  if (match.outcome == TemplateMatch::Matched) {
    bool number_error = false;
    switch (call.kind) {
      case CallKind::CallBlock:
        out << "class:         call block\n";
        break;
      case CallKind::OutOfArea:
        out << "class:         out of area: no number, a security code, no lookup\n";
        break;
      case CallKind::Number:
        number_error = std::strchr(caller_number, '?') != nullptr;
        out << "class:         " << (number_error ? "number error" : "number") << "\n";
        out << "caller number: " << escape_bytes(caller_number) << "\n";
        break;
    }
    if (call.kind != CallKind::CallBlock) {
      out << "long distance: " << (call.long_distance ? "yes" : "no") << "\n";
    }
    if (call.kind == CallKind::Number && !number_error) {
      char owner[REPORT_LINE_SIZE];
      if (find_phone_owner(report_line, config.name_string, owner, sizeof owner)) {
        out << "phone owner:   " << quoted(owner) << "\n";
      } else {
        out << "phone owner:   none (no name string in the report, or a private name)\n";
      }
      show_lockout(found, out);
      bool locked = found.lockout && !found.lockout->warning;
      if (!locked) {
        show_users(found, out);
        if (!account_found && !ended) show_former_users(found, out);
      }
    }
  }
  out << screen_lines(machine.console_bytes(), "ringsec would show locally: ");
  out << "summary: " << escape_bytes(call_summary.text()) << "\n";
  if (ended) {
    out << "result:        the call would be refused: " << refusal_reason(match, call, found)
        << "; ringsec would hang up and exit with 1\n";
    return TRY_REFUSED;
  }
  out << "result:        the countdown follows: " << static_cast<int>(entry_countdown)
      << " seconds to press ENTER\n";
  return TRY_COUNTDOWN;
}

}  // namespace ringsec::tryout
