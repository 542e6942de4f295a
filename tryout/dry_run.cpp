/*
 * Tries a report as a call would run it and prints, step by step, what ringsec would do with it.
 * dry_run first takes the start-up through DryStartUp, whose steps describe or try what the real
 * ones would do, then run_stages runs the screening with Findings installed as observer. The show_
 * functions turn those findings into text, together with the events DryRunPlatform recorded and
 * shared run state such as config and call_summary. The order matters: the stages need the report
 * line that start-up fills in, and show_refusal comes last because it may append to the summary.
 */
#include "tryout/dry_run.h"

#include <cstring>
#include <vector>

#include "callerid/classify.h"
#include "callerid/report_line.h"
#include "callerid/time_template.h"
#include "platform/dos_clock.h"
#include "platform/privileges.h"
#include "platform/run_clock.h"
#include "platform/system_log.h"
#include "records/former_users.h"
#include "records/lockout_list.h"
#include "records/user_file_layout.h"
#include "run/call_end.h"
#include "run/exit_codes.h"
#include "run/run_state.h"
#include "run/stage_observer.h"
#include "screening/screening_run.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {
namespace {

// What the stages found, the record stages' copied out of their buffers.
class Findings : public ReportFindings {
 public:
  // A user record that matched the caller. The strings are copies, since the view points into a
  // buffer that the next record may overwrite.
  struct UserMatch {
    int record_number;
    std::optional<std::string> user_name;  // empty when its field is corrupt
    std::optional<std::string> alias;
  };
  struct FormerMatch {
    unsigned line_number;
    std::string user_name, alias, last_call;
  };

  // The length byte that broke its limit, kept with both numbers so that the account can quote
  // them.
  struct Corrupt {
    int record_number;
    UserField field;
    int length, limit;
  };

  // Notes how long the summary is before the stage adds to it. These lengths are the cut marks
  // from which tokens_of later takes each stage's share.
  void stage_begins(ScreeningStage stage) override {
    begun.push_back(Begun{stage, call_summary.length()});
  }
  void user_record_matches(int record_number, const UserRecordView& view) override {
    // A null name or alias in the view stays an empty optional, which show_users prints as
    // "(corrupt)"; an empty but sound field is a present, empty string instead.
    UserMatch m{record_number, std::nullopt, std::nullopt};
    if (view.user_name != nullptr) m.user_name = view.user_name;
    if (view.alias != nullptr) m.alias = view.alias;
    users.push_back(m);
    // A matching record can be corrupt in another field as well, so it may appear both as a match
    // and as the corrupt record.
    note_corrupt(record_number, view);
  }
  void user_record_corrupt(int record_number, const UserRecordView& view) override {
    note_corrupt(record_number, view);
  }
  void former_user_matches(unsigned line_number, const FormerUserFields& fields) override {
    former.push_back(FormerMatch{line_number, fields.user_name, fields.alias, fields.last_call});
  }

  // Tells a stage that ran and found nothing from one the call never came to, because it ended
  // earlier or the stage was skipped.
  bool reached(ScreeningStage stage) const {
    for (const Begun& b : begun) {
      if (b.stage == stage) return true;
    }
    return false;
  }
  // What the summary gained while the stage ran.
  std::string tokens_of(ScreeningStage stage) const {
    const std::string text = call_summary.text();
    // A stage's share runs from its own mark to the next stage's, or to the end of the text for
    // the last one. With marks 0 and 12 and a summary of 20 characters, the first stage gets
    // characters 0 to 11 and the second the remaining 8. Anything appended after the stages would
    // therefore be counted to the last of them.
    for (std::size_t i = 0; i < begun.size(); ++i) {
      if (begun[i].stage != stage) continue;
      std::size_t end = i + 1 < begun.size() ? begun[i + 1].length : text.size();
      return text.substr(begun[i].length, end - begun[i].length);
    }
    return std::string();
  }

  // One entry for each stage begun, in the order they ran; tokens_of relies on that order to find
  // where a stage ends.
  struct Begun {
    ScreeningStage stage;
    std::size_t length;  // of the summary when the stage began
  };
  std::vector<Begun> begun;
  std::vector<UserMatch> users;
  std::optional<Corrupt> corrupt;
  std::vector<FormerMatch> former;

 private:
  void note_corrupt(int record_number, const UserRecordView& view) {
    // The first corrupt field is the one kept; later ones do not replace it.
    if (view.corrupt == UserField::None || corrupt) return;
    corrupt = Corrupt{record_number, view.corrupt, view.corrupt_length, view.corrupt_limit};
  }
};

const char* field_name(UserField field) {
  switch (field) {
    case UserField::FirstPhone:
      return "first phone";
    case UserField::SecondPhone:
      return "second phone";
    case UserField::UserName:
      return "user name";
    case UserField::Alias:
      return "alias";
    case UserField::LastCallTime:
      return "last-call time";
    case UserField::LastCallDate:
      return "last-call date";
    case UserField::None:
      break;
  }
  return "no";
}

// Prints nothing for a stage that was not reached, and "nothing" for one that ran without adding
// to the summary.
void show_tokens(const Findings& found, ScreeningStage stage, std::ostream& out) {
  if (!found.reached(stage)) return;
  std::string tokens = found.tokens_of(stage);
  out << "  summary +    " << (tokens.empty() ? std::string("nothing") : quoted(tokens)) << "\n";
}

// Asks just whether the open succeeds; the reason for a failure is dropped, so callers that must
// tell a missing file from another fault open it themselves.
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
    out << "phone log:     " << quoted_dos_path(config.phone_log_path)
        << " cannot be opened: ringsec would stop at start-up (exit 1)\n";
    return std::nullopt;
  }
  // An annotated last line means its call has been processed already, so there is no new report to
  // try.
  ReportTail tail = read_report_tail(*log.file);
  if (tail.annotated) {
    out << "phone log:     " << quoted_dos_path(config.phone_log_path)
        << ": the last line is already annotated (\\xDB): ringsec would stop with \"Last Caller "
           "info not saved in logs!\" (exit 1); give the report as an argument to try it\n";
    return std::nullopt;
  }
  out << "phone log:     " << quoted_dos_path(config.phone_log_path)
      << ": the last line, not yet annotated\n";
  return std::string(tail.line);
}

// The report as ringsec would take it, had the capture program appended
// the given line to the phone log: read by ringsec's own reader from a copy
// of that log's end held in memory. Empty when ringsec would not screen it.
std::optional<std::string> as_report_line(const std::string& given, std::ostream& out) {
  // The line end in front makes the given text a line of its own, as it would be after earlier
  // reports in the log.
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
  // The comparison shows whether the reader cut anything off. The run goes on with what the reader
  // kept, not with what was given.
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
  // The index ties the three arrays together: NAMES, read and value all go by month, day, hour,
  // minute, the template's codes @1 to @4. A part whose read flag is off has no value to print.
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

// Whether ringsec would move the machine's clock as well, and why not.
void show_machine_clock(const platform::MachineClockOutcome& outcome, std::ostream& out) {
  // Built ahead of the switch because two of the outcomes, TooFar and Set, quote it.
  const std::string span =
      "from " + platform::clock_text(outcome.from) + " to " + platform::clock_text(outcome.to);
  out << "machine clock: ";
  switch (outcome.step) {
    case platform::MachineClockStep::Unchanged:
      out << "left alone: RINGSEC's clock would read as the machine's\n";
      break;
    case platform::MachineClockStep::NotAsked:
      out << "not set: not asked for (" << platform::SYSTEM_CLOCK_VARIABLE
          << "=set is not in the environment)\n";
      break;
    case platform::MachineClockStep::NoCapability:
      out << "not set: asked for, but this process has no CAP_SYS_TIME\n";
      break;
    case platform::MachineClockStep::TooFar:
      out << "not set: asked for, but " << span << " is a move of more than a day\n";
      break;
    case platform::MachineClockStep::Set:
      out << "would be set as well, " << span << " (asked for, CAP_SYS_TIME held)\n";
      break;
    case platform::MachineClockStep::Failed:
      out << "not set: " << outcome.fault.system_text() << "\n";
      break;
  }
}

// Tells what the clock calls of the time template stage would have done, from the events the
// machine recorded instead of acting on them. Without a match there is no stamp and no clock call
// to tell of.
void show_clock(const TemplateMatch& match, const DryRunPlatform& machine, std::ostream& out) {
  if (match.outcome != TemplateMatch::Matched) return;
  // The stamp is taken from the front of the summary; a summary shorter than 11 characters is
  // shown as it is.
  out << "stamp:         " << escape_bytes(std::string(call_summary.text()).substr(0, 11)) << "\n";
  auto dates = machine.events_of(DryRunPlatform::Call::SetDate);
  auto times = machine.events_of(DryRunPlatform::Call::SetTime);
  // Both events are needed, since the lines below read the first of each.
  if (dates.empty() || times.empty()) {
    out << "clock:         not set: the template lacks one of @1 to @4\n";
    return;
  }
  // These refer into the local vectors dates and times, which have to live as long as they are
  // used.
  const platform::DosDate& d = dates.front().date;
  const platform::DosTime& t = times.front().time;
  char text[96];
  out << "clock:         RINGSEC's own clock: ";
  // Date and time are judged apart, so one can be refused while the other is set: month 13 with
  // 10:30 gives a refused date and a time set to 10:30.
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
  auto machine_clock = machine.events_of(DryRunPlatform::Call::MachineClock);
  // With no such event recorded, the machine's clock is not mentioned.
  if (!machine_clock.empty()) show_machine_clock(machine_clock.front().machine_clock, out);
}

// What the list's open says of every call when no entry was found: only a
// list that is not there lets the call go on.
std::string lockout_without_entry() {
  // The list is opened again here, because the findings hold a match or nothing and cannot say why
  // nothing was found.
  platform::OpenResult list = platform::current().open_file(
      LOCKOUT_LIST, platform::OpenMode::ReadText, platform::Sharing::DenyNone);
  if (list) return "no entry applies";
  if (list.error.kind == platform::FaultKind::NotFound) {
    return std::string(LOCKOUT_LIST) + " not found: no entry applies";
  }
  return std::string(LOCKOUT_LIST) + " cannot be read (" + platform::open_failure_text(list.error) +
         "): the call is turned away";
}

void show_lockout(const Findings& found, std::ostream& out) {
  // No match covers three cases, a list without a fitting entry, a missing list and an unreadable
  // one; lockout_without_entry tells them apart.
  if (!found.lockout) {
    out << "lockout list:  " << lockout_without_entry() << "\n";
    return;
  }
  const LockoutMatch& m = *found.lockout;
  out << "lockout list:  " << LOCKOUT_LIST << " line " << m.line_number
      << (m.continuation ? " after byte " + std::to_string(m.offset) : std::string())
      << " applies: pattern " << quoted_pattern(m.pattern) << ", code " << quoted(m.code) << ", "
      << (m.warning ? "warning" : "lock");
  // A warning without a code names no message file, so the path is not formed. A lock goes on to
  // the path even when its code is empty.
  if (m.warning && m.code.empty()) {
    out << ", no message file\n";
    return;
  }
  char path[MESSAGE_FILE_PATH_SIZE];
  form_message_file_path(path, config.text_dir, sizeof config.text_dir, m.code.c_str());
  out << ", message file " << quoted_dos_path(path) << (opens(path) ? " found" : " not found")
      << "\n";
}

void show_users(const Findings& found, std::ostream& out) {
  out << "user file:     " << quoted_dos_path(user_file_path);
  if (!opens(user_file_path, platform::OpenMode::ReadBinary)) {
    out << " not found: the caller is taken as new\n";
    return;
  }
  // A corrupt record counts as something to show, even if no record matched before it.
  if (found.users.empty() && !found.corrupt) {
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
  // Comes after the matches because the corruption ends the call, while records matched before it
  // were still found.
  if (const auto& c = found.corrupt) {
    out << "  record " << c->record_number << ": the " << field_name(c->field) << " length byte "
        << c->length << " is above the limit " << c->limit
        << ": the user file is corrupt, the call ends (USERFILE PROBLEM!)\n";
  }
}

void show_former_users(const Findings& found, std::ostream& out) {
  out << "former users:  " << quoted_dos_path(FORMER_USER_LIST);
  if (!opens(FORMER_USER_LIST)) {
    out << " not found: nothing more than *NEW*\n";
    return;
  }
  // Opening the list again above separates a missing list from one that has no line for this
  // number; the findings are empty in both cases.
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

// An open of the start-up that the real run makes, tried the same way.
// False, with the real run's message, when it would fail there; where the
// file alone is missing, `if_missing` (when given) says what comes of it.
bool start_up_open_succeeds(DryRunPlatform& machine, const char* label, const char* path,
                            platform::OpenMode mode, const char* message, std::ostream& out,
                            const char* if_missing = nullptr) {
  // The attempt reports how the open would go, including whether the file would be created, so
  // that both can be told without the log being opened for use.
  DryRunPlatform::OpenAttempt attempt = machine.try_open(path, mode, platform::Sharing::DenyWrite);
  out << label << quoted_dos_path(path);
  if (attempt.opens) {
    out << (attempt.would_create ? ": missing; ringsec would create it\n"
                                 : ": opens as ringsec opens it\n");
    return true;
  }
  out << " cannot be opened as ringsec opens it: " << printable(attempt.reason) << "\n";
  // The extra line is for a file that is missing; one that exists but cannot be opened has just
  // its reason printed.
  if (attempt.missing && if_missing != nullptr) out << "               " << if_missing << "\n";
  out << "result:        ringsec would stop at start-up with \"" << message << " ("
      << printable(path) << ")\" and exit with 1\n";
  return false;
}

// The real run initialises the configured port first; the dry run says
// which device that is and whether the real run could use it.
bool serial_port_usable(const DryRunPlatform& machine, std::ostream& out) {
  // Port 0 stands for a LOCAL run: there is no device to describe, and the account has no port
  // line.
  if (config.modem_port == 0) return true;
  DryRunPlatform::SerialDevice port = machine.describe_serial_port(config.modem_port);
  out << "port:          COM" << static_cast<int>(config.modem_port) << " is "
      << quoted_path(port.entry);
  // The second path is added when the configured entry leads to a device of another name.
  if (port.device != port.entry) out << " (" << quoted_path(port.device) << ")";
  // Tested ahead of usable, so an answered line gets its own wording whatever usable says.
  if (port.answered_line) {
    out << ": " << ANSWERED_LINE << "; the dry run stays LOCAL\n";
    return true;
  }
  if (port.usable) {
    out << ", a terminal this user can open; the dry run stays LOCAL\n";
    return true;
  }
  out << ": " << printable(port.problem) << "\n";
  out << "result:        ringsec would stop at start-up with \"NO FOSSIL DRIVER INSTALLED!\" and "
         "exit with 1\n";
  return false;
}

// The start-up as the real run takes it, with the steps that would act
// tried instead: the port described, the logs' opens tried and closed, the
// report read without opening the phone log for writing.
class DryStartUp final : public StartUpSteps {
 public:
  // Keeps references, not copies: the report, the machine and the stream must outlive the steps.
  DryStartUp(const std::optional<std::string>& report, DryRunPlatform& machine, std::ostream& out)
      : report_(report), machine_(machine), out_(out) {}

  // The configuration is loaded once the first step is reached.
  bool config_loaded = false;

  void open_serial_port() override {
    // Set before the port is looked at, so that a port that fails is not taken by dry_run for a
    // fault of the configuration.
    config_loaded = true;
    if (!serial_port_usable(machine_, out_)) throw stopped("the port cannot be used");
    // The port is never opened: the run is LOCAL whatever is configured.
    com_port = 0;
  }

  void open_logs() override {
    // The BBS log is tried before the phone log, and the first failure throws, so the account ends
    // with the one message the real run would stop on.
    if (!start_up_open_succeeds(machine_, "bbs log:       ", config.bbs_log_path,
                                platform::OpenMode::AppendText, "Couldn't open 1st LOG File!",
                                out_)) {
      throw stopped("the BBS log cannot be opened");
    }
    // ringsec never creates the phone log; the capture does, with a report.
    if (!start_up_open_succeeds(machine_, "phone log:     ", config.phone_log_path,
                                platform::OpenMode::UpdateText, "Couldn't open 2nd LOG File!", out_,
                                "ringsec-capture creates it with the next call's report")) {
      throw stopped("the phone log cannot be opened");
    }
  }

  void read_report() override {
    std::optional<std::string> given = report_;
    // A report given as argument wins, and the phone log's last line is then not read as a report.
    if (!given) given = report_from_phone_log(out_);
    std::optional<std::string> read;
    // Either source passes through as_report_line, so a line taken from the log is cut and tested
    // for the mark by the same rules as one given by hand.
    if (given) read = as_report_line(*given, out_);
    if (!read) throw stopped("no report that ringsec would screen");
    const std::string& line = *read;
    // The extra byte is the closing zero: report_line is later read as a C string.
    std::memcpy(report_line, line.c_str(), line.size() + 1);
    out_ << "report:        " << quoted(line) << "\n";
  }

 private:
  // Where the real run would stop at start-up; the account says why.
  static CallEnded stopped(const char* why) { return CallEnded::exit(EXIT_CALL_ENDED, why); }

  const std::optional<std::string>& report_;
  DryRunPlatform& machine_;
  std::ostream& out_;
};

// Why a call that --refuse does not turn away is answered.
std::string answered_because(const RefuseList& asked, const ReportScreening& screening,
                             const RefusalDecision& decision) {
  // Starts from the decision's own reason and adds what explains it. A locked call with a list
  // that asks for blocked calls alone gets ", but locked is not in the list".
  std::string why = decision.reason;
  if (screening.verdict == ReportVerdict::Locked && !asked.locked) {
    why += ", but locked is not in the list";
  } else if (screening.verdict == ReportVerdict::CallBlock && !asked.blocked) {
    why += ", but blocked is not in the list";
  }
  for (const std::string& message : screening.local_messages) {
    why +=
        "; the system log would get \"" + printable(platform::printable_log_text(message)) + "\"";
  }
  if (decision.fault) why += ": a fault never turns a call away";
  return why;
}

// What ringsec-capture would make of the report before the phone is
// answered: its decision on what the same stages found.
void show_refusal(const RefuseList& asked, const ReportScreening& screening, std::ostream& out) {
  // Prints the decision for the asked kinds of call. It appends NOT_ANSWERED_TOKEN to the shared
  // summary when the call is refused, so the plain summary and the tokens of each stage have to be
  // printed before it runs.
  RefusalDecision decision = decide_refusal(asked, screening);
  out << "refuse:        ringsec-capture --refuse=" << refuse_list_text(asked);
  if (!decision.refuse) {
    out << " would answer the call (" << answered_because(asked, screening, decision)
        << "); ringsec screens it as above\n";
    return;
  }
  call_summary.append(NOT_ANSWERED_TOKEN);
  out << " would not answer the call (" << decision.reason
      << "): the phone rings out; the phone log, the BBS log and the mailbox get the summary:\n";
  out << "refused summary: " << escape_bytes(call_summary.text()) << "\n";
}

// The stages as a call runs them, heard by `found`.
struct StagesRun {
  std::optional<CallEnded> end;  // how they ended the call, if they did
  // What the capture would decide from, before the phone is answered.
  ReportScreening before_answer;
};

// Runs the screening in two halves, first the report and then the records, and turns a CallEnded
// from either into the result's end.
StagesRun run_stages(Findings& found, DryRunPlatform& machine) {
  StagesRun run;
  install_stage_observer(&found);
  bool out_of_area = false;
  try {
    out_of_area = screen_report();
  } catch (const CallEnded& ended) {
    run.end = ended;
  }
  // Taken between the halves, because the capture decides before the phone is answered and must
  // not see what the record stages find.
  run.before_answer = found.screening(run.end, machine);
  // The records are not looked up when the first half ended the call or the report carries no
  // number.
  if (!run.end && !out_of_area) {
    try {
      screen_records();
    } catch (const CallEnded& ended) {
      run.end = ended;
    }
  }
  // The observer is a pointer to the caller's findings, so it is taken out before they go out of
  // scope.
  install_stage_observer(nullptr);
  return run;
}

void show_classification(const Findings& found, std::ostream& out) {
  const CallClass& call = found.call;
  switch (call.kind) {
    case CallKind::CallBlock:
      out << "class:         call block\n";
      break;
    case CallKind::OutOfArea:
      out << "class:         out of area: no number, a security code, no lookup\n";
      break;
    case CallKind::Number:
      // A number that is not complete is still printed on the next line, with its class shown as
      // "number error".
      out << "class:         " << (found.number_complete ? "number" : "number error") << "\n";
      out << "caller number: " << escape_bytes(caller_number) << "\n";
      break;
  }
  // A call block gets its class line and nothing more; the long-distance answer belongs to the
  // other two kinds.
  if (call.kind != CallKind::CallBlock) {
    out << "long distance: " << (call.long_distance ? "yes" : "no") << "\n";
  }
  if (call.kind == CallKind::Number && found.number_complete) {
    char owner[REPORT_LINE_SIZE];
    // The result says just whether an owner was found, so the line below has to give both possible
    // reasons.
    if (find_phone_owner(report_line, config.name_string, owner, sizeof owner)) {
      out << "phone owner:   " << quoted(owner) << "\n";
    } else {
      out << "phone owner:   none (no name string in the report, or a private name)\n";
    }
  }
}

// What the account shows of each stage after the time template, in the
// order the run takes them, for the stages the call reached.
struct StageAccount {
  ScreeningStage stage;
  void (*show)(const Findings&, std::ostream&);
};
// The order of the rows is the order of the printed account. A stage without a row would have
// neither its findings nor its summary tokens shown; the time template has none because dry_run
// prints it ahead of the loop.
constexpr StageAccount STAGE_ACCOUNTS[] = {
    {ScreeningStage::Classification, show_classification},
    {ScreeningStage::LockoutList, show_lockout},
    {ScreeningStage::UserFile, show_users},
    {ScreeningStage::FormerUsers, show_former_users},
};

}  // namespace

// Returns TRY_COUNTDOWN when the call would get through, TRY_REFUSED when the start-up steps or
// the screening stop it, and TRY_USAGE when start-up ends before its first step. The refuse list
// adds to the account but does not change the result.
int dry_run(const std::optional<std::string>& report, DryRunPlatform& machine, std::ostream& out,
            const std::optional<RefuseList>& refuse) {
  reset_run_state();
  ansi_enabled = false;  // the caller's copy is kept plain
  DryStartUp steps(report, machine, out);
  try {
    start_up(steps);
  } catch (const CallEnded&) {
    // The steps have told why; the configuration's fault is on the screen.
    if (steps.config_loaded) return TRY_REFUSED;
    out << screen_lines(machine.console_bytes(), "ringsec-try: ");
    return TRY_USAGE;
  }

  Findings found;
  // Start-up has its own console output and events; clearing them here leaves those of the stages,
  // which is what show_clock and the local screen lines below are about.
  machine.clear();
  StagesRun run = run_stages(found, machine);
  // The template comes first and stands outside the loop because it has a second part, the clock,
  // that needs the machine's events.
  show_template(found.time_match, out);
  show_clock(found.time_match, machine, out);
  show_tokens(found, ScreeningStage::TimeTemplate, out);
  for (const StageAccount& account : STAGE_ACCOUNTS) {
    // Leaves out stages the call did not come to, such as the record stages after a lock; showing
    // them would claim that nothing was found where nothing was looked for.
    if (!found.reached(account.stage)) continue;
    account.show(found, out);
    show_tokens(found, account.stage, out);
  }
  out << screen_lines(machine.console_bytes(), "ringsec would show locally: ");
  // Printed before show_refusal, so this is the summary as the stages left it, without the token
  // of a call not answered.
  out << "summary: " << escape_bytes(call_summary.text()) << "\n";
  if (run.end) {
    out << "result:        the call would be refused: " << run.end->reason()
        << "; ringsec would hang up and exit with 1\n";
  } else {
    out << "result:        the countdown follows: " << static_cast<int>(entry_countdown)
        << " seconds to press ENTER\n";
  }
  // Decides from what was known before the answer, not from run.end: a corrupt user record can end
  // the call above without being a reason here.
  if (refuse) show_refusal(*refuse, run.before_answer, out);
  return run.end ? TRY_REFUSED : TRY_COUNTDOWN;
}

}  // namespace ringsec::tryout
