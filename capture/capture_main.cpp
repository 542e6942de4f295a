#include "capture/capture_main.h"

#include <cstring>

#include "capture/phone_log_append.h"
#include "capture/refuse_call.h"
#include "config/config_file.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/escaped_text.h"

namespace ringsec::capture {
namespace {

const char HELP[] =
    "\n"
    "Appends one line to the phone log that RINGSEC.CFG in INSTALLATION names,\n"
    "under an exclusive lock: the caller-ID report of the call that is\n"
    "ringing, in the shape that this configuration reads back.\n"
    "\n"
    "With TTY NUMBER NAME [RINGS [CALLED]], as mgetty's cnd-program appends\n"
    "them, the report is built from the search strings: the time template\n"
    "filled in from CALL_DATE (MMDD) and CALL_TIME (HHMM), or the clock; the\n"
    "name after the name string; the call-block string for a number P, the\n"
    "out-of-area string for O or no number; the long-distance string for more\n"
    "than ten digits; and the digits last. A telnet node passes\n"
    "\"telnet none ADDRESS\": the caller's address is the name of an\n"
    "out-of-area call.\n"
    "\n"
    "With --lines, the modem's caller-ID message is read from standard input,\n"
    "up to the RING after it or the end (CR, LF and CR LF each end a line,\n"
    "empty lines are passed over), as fields: a tag, \"=\" or \":\" with or\n"
    "without blanks, a value. DATE, TIME, NMBR, NAME, DDN_NMBR, and the\n"
    "ZyXel's TIME (MM-DD HH:MM), CALLER NUMBER and CALLER NAME count, in any\n"
    "order; other tags are passed over, and <NONE> is no value. The report\n"
    "is built from them as from mgetty's arguments, the number last. A\n"
    "message without fields (the CID Box's) keeps its lines, joined by byte\n"
    "255.\n"
    "\n"
    "Control bytes, byte 255 and DBh are removed from what the caller's line\n"
    "sent, a name that would change what ringsec makes of the report is left\n"
    "out, and the line is kept within 126 bytes. A call with no caller ID at\n"
    "all (no number, no name, no date or time) is out of area, named \"NO\n"
    "CALLER ID\", and said in the system log at the first of a run of them.\n"
    "\n"
    "With --refuse=locked, the report is then screened as ringsec screens a\n"
    "call (the time template, the classification, RINGSEC.DAT), and a number\n"
    "that a lockout entry locks out is not answered: the program exits 1,\n"
    "mgetty leaves the phone ringing, and the call is recorded as ringsec\n"
    "records a refused call, with \" *NOT ANSWERED*\" after its summary, in the\n"
    "phone log, the BBS log and the mailbox. --refuse=blocked does the same\n"
    "for a blocked number, --refuse=locked,blocked for both. Every other call\n"
    "(a warning entry, an unknown number, out of area, long distance) is\n"
    "answered, and ringsec screens it.\n"
    "\n"
    "Exits 0 (answer the call) but for a call that --refuse turns away, and\n"
    "for one whose report is not captured where ringsec could take an\n"
    "earlier report for it (the phone log held by another program, not\n"
    "found, no RINGSEC.CFG): 1. A problem is written to standard error and\n"
    "to the system log, outside bytes in it as \\xHH. A report the phone log\n"
    "cannot take is kept there.\n"
    "\n"
    "The manual: man ringsec-capture (and man ringsec).\n";

// What the command line asked for. refuse is empty both when the option is absent and when its
// list is bad; bad_refuse holds the text to report in the second case.
struct Options {
  std::string dir;
  bool lines = false;
  bool help = false;
  std::optional<RefuseList> refuse;
  std::string bad_refuse;           // a --refuse list that is none
  std::vector<std::string> fields;  // TTY NUMBER NAME [RINGS [CALLED]]
};

const char REFUSE_OPTION[] = "--refuse=";

// Options come first: from the first field on, every argument is mgetty's,
// and a name the caller's line sent that reads like an option (--dir=...)
// is a name.
Problem parse(const std::vector<std::string>& args, Options& options) {
  bool have_dir = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool option = options.fields.empty() && a.size() > 1 && a[0] == '-';
    if (!option) {
      options.fields.push_back(a);
    } else if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a == "--lines") {
      options.lines = true;
    } else if (a == "--dir" && i + 1 < args.size()) {
      options.dir = args[++i];
      have_dir = true;
    } else if (a.rfind("--dir=", 0) == 0) {
      options.dir = a.substr(6);
      have_dir = true;
    } else if (a.rfind(REFUSE_OPTION, 0) == 0) {
      options.refuse = parse_refuse_list(std::string_view(a).substr(sizeof REFUSE_OPTION - 1));
      if (!options.refuse) options.bad_refuse = platform::escaped_bytes(a);
    } else {
      return "unknown option " + platform::escaped_bytes(a);
    }
  }
  if (options.help) return std::nullopt;
  if (!have_dir || options.dir.empty()) return std::string("no installation given (--dir)");
  if (options.lines && !options.fields.empty()) {
    return std::string("--lines takes its message from standard input, not from arguments");
  }
  if (!options.lines && (options.fields.size() < 3 || options.fields.size() > 5)) {
    return std::string("expected TTY NUMBER NAME [RINGS [CALLED]]");
  }
  return std::nullopt;
}

const char* open_error_text(const platform::Fault& fault) {
  switch (fault.kind) {
    case platform::FaultKind::NotFound:
      return "not found";
    case platform::FaultKind::SharingViolation:
      return "held locked by another program";
    case platform::FaultKind::Denied:
    case platform::FaultKind::NotAFile:
      return "not readable, or not a file";
    default:
      return "cannot be opened";
  }
}

Problem load_configuration(const platform::Installation& installation, ConfigRecord& config) {
  platform::DosPlace place = platform::locate_dos_path(installation, CONFIG_FILE_NAME);
  std::string path = place.host_path();
  ConfigRead read = read_config_file(
      platform::open_place(place, platform::OpenMode::ReadBinary, platform::Sharing::DenyWrite));
  config = read.record;
  switch (read.fault) {
    case ConfigRead::None:
      return std::nullopt;
    case ConfigRead::NotOpened:
      return path + ": " + open_error_text(read.why);
    case ConfigRead::Incompatible:
      break;
  }
  return path + ": not a RINGSEC configuration";
}

// Why a path leads nowhere the phone log could be.
std::string unreached_text(const platform::DosPlace& place) {
  switch (place.fault.kind) {
    case platform::FaultKind::NotFound:
      return "a folder on the way is not there";
    case platform::FaultKind::Untrusted:
      return "not used as root: " + place.why;
    default:
      return place.fault.system_text();
  }
}

std::string append_failure_text(const platform::Fault& fault) {
  switch (fault.kind) {
    case platform::FaultKind::None:
      return std::string();
    case platform::FaultKind::NotAFile:
      // With a system error of 0 there is no system message to quote, so the text is given here.
      if (fault.system_error == 0) return "not a regular file";
      return fault.system_text();
    case platform::FaultKind::SharingViolation:
      // Built from the same limit that capture_main passes to append_report, so the message
      // follows the constant; a part of a second is dropped.
      return "held locked by another program for " + std::to_string(PHONE_LOG_WAIT_MS / 1000) +
             " seconds";
    default:
      return fault.system_text();
  }
}

// A date or time that is no moment of a calendar is the modem's or the
// line's fault; the stamp then comes from the clock, whole. `date_name`
// and `time_name` say where they came from.
template <typename Problem>
void check_call_time(const std::optional<std::string>& date, const std::optional<std::string>& time,
                     const char* date_name, const char* time_name, Problem& problem) {
  auto shown = [](const std::string& value) {
    return platform::escaped_bytes(value.substr(0, 16));
  };
  if (date && !valid_call_date(*date)) {
    problem(std::string(date_name) + " \"" + shown(*date) +
            "\" is not a month and day (MMDD); the clock's date and time are used");
  }
  if (time && !valid_call_time(*time)) {
    problem(std::string(time_name) + " \"" + shown(*time) +
            "\" is not an hour and minute (HHMM); the clock's date and time are used");
  }
}

// What came of the caller's ID, for the system log where no report holds it.
std::string call_fields_text(const Options& options) {
  if (options.lines) return std::string();
  return " (the call: number \"" + options.fields[1] + "\", name \"" + options.fields[2] + "\")";
}

// A line that brings no caller ID at all is blind: the modem is not set
// to pass it on, or the line has none. Said once for each run of such
// calls, at its first, which the report before it tells.
template <typename Problem>
void note_no_caller_id(const ConfigRecord& config, const std::string& previous, Problem& problem) {
  if (looks_like_no_caller_id(config, previous)) return;
  problem(
      "the call brought no caller ID at all (no number, no name, no date or time): every such "
      "call is out of area; is the modem set to pass it on (AT#CID=1, AT+VCID=1)? Said once "
      "until a call brings it");
}

}  // namespace

int capture_main(const std::vector<std::string>& args, const CaptureContext& context) {
  // Every problem quotes what came from outside escaped: the caller's line,
  // the environment, the arguments and RINGSEC.CFG's paths.
  auto problem = [&](const std::string& message) {
    std::string shown = platform::escaped_bytes(message);
    *context.err << "ringsec-capture: " << shown << "\n";
    if (context.log_problem) context.log_problem(shown);
  };

  // A call whose report is not in the phone log, where ringsec could take
  // the report before it for this call's (the log not had, its last report
  // not marked as used, its folder or the installation not found), rings out unanswered:
  // ringsec cannot tell whose a report is, and the earlier caller may be let
  // on in the place of one who would be refused.
  auto not_answered = [&] {
    problem("the call is not answered, or ringsec could take an earlier report for it");
    return CAPTURE_NOT_ANSWERED;
  };

  Options options;
  if (Problem wrong = parse(args, options)) {
    problem(*wrong + "; no report captured");
    *context.err << CAPTURE_USAGE_TEXT;
    return not_answered();
  }
  if (options.help) {
    *context.out << CAPTURE_USAGE_TEXT << HELP;
    return CAPTURE_ANSWER;
  }
  // The report is captured all the same: without it ringsec would refuse
  // every call as one already screened.
  if (!options.bad_refuse.empty()) {
    problem(options.bad_refuse +
            ": the list is not locked, blocked or locked,blocked; every call is answered");
  }

  // The installation is opened once: what is decided of it holds for what
  // is used, however its name is moved meanwhile.
  platform::Fault unopened;
  std::string why;
  platform::Installation installation = platform::Installation::open(options.dir, &unopened, &why);
  if (!installation.is_open()) {
    problem(without_unsafe_bytes(options.dir) + ": " +
            (why.empty() ? std::string(open_error_text(unopened)) : "not used as root: " + why) +
            "; no report captured");
    return not_answered();
  }
  // What RINGSEC.CFG names is the owner's to write, and no more.
  if (context.become_owner) {
    if (Problem wrong = context.become_owner(installation)) {
      problem(*wrong + "; no report captured");
      return not_answered();
    }
  }

  ConfigRecord config;
  if (Problem wrong = load_configuration(installation, config)) {
    problem(*wrong + "; no report captured" + call_fields_text(options));
    return not_answered();
  }

  BuiltReport report;
  bool no_caller_id = false;
  if (options.lines) {
    CallerIdMessage message = read_caller_id_message(*context.message);
    if (context.message_ran_out && context.message_ran_out()) {
      problem("the caller-ID message did not end within " +
              std::to_string(MESSAGE_READ_LIMIT_MS / 1000) +
              " seconds; the report holds what came by then");
    }
    check_call_time(message.fields.date, message.fields.time, "the message's DATE",
                    "the message's TIME", problem);
    report = build_message_report(config, message, context.now);
    no_caller_id = message.brings_nothing();
  } else {
    check_call_time(context.call_date, context.call_time, "CALL_DATE", "CALL_TIME", problem);
    CallFields fields{options.fields[1], options.fields[2], context.call_date, context.call_time};
    report = build_fields_report(config, fields, context.now);
    no_caller_id = brings_nothing(fields);
  }
  if (no_caller_id) report = build_no_caller_id_report(config, context.now);
  if (report.name_left_out) {
    problem("the caller's name would change how the call is screened; it is left out");
  }
  if (report.cut) problem("the report is longer than 126 bytes; only its end is kept");

  // Who called is never lost: a report the phone log cannot take is kept
  // in the system log.
  auto keep_report = [&] { problem("the caller-ID report, not in the phone log: " + report.line); };
  platform::DosPlace place = platform::locate_dos_path(installation, config.phone_log_path);
  std::string phone_log = place.host_path();
  if (!place.found()) {
    problem(std::string("the phone log ") + config.phone_log_path +
            (place.fault.kind == platform::FaultKind::NotFound && !place.folder
                 ? std::string(" is on a drive that dosdevices/ does not map")
                 : " (" + phone_log + "): " + unreached_text(place)) +
            "; no report captured");
    keep_report();
    if (no_caller_id) note_no_caller_id(config, std::string(), problem);
    return not_answered();
  }
  ReportAppend append = append_report(place, report.line, PHONE_LOG_WAIT_MS);
  if (append.fault.failed()) {
    problem(phone_log + ": " + append_failure_text(append.fault) + "; no report captured");
    keep_report();
  }
  if (no_caller_id) note_no_caller_id(config, append.previous, problem);
  if (!append.fault.failed() && options.refuse) {
    // The decision and the records stand whole, or not at all.
    if (context.hold_termination) context.hold_termination();
    RefusalOutcome refusal =
        refuse_or_answer(installation, config, *options.refuse, std::move(append.log));
    for (const std::string& text : refusal.problems) problem(text);
    return refusal.refused ? CAPTURE_NOT_ANSWERED : CAPTURE_ANSWER;
  }
  if (append.older == ReportAppend::Older::MarkedUsed) {
    problem(
        phone_log +
        ": its last report is marked as used, so that ringsec does not take it for this call's");
  } else if (append.older == ReportAppend::Older::NotMarked) {
    problem(phone_log + ": its last report could not be marked as used (" +
            std::strerror(append.mark_error) + ")");
    return not_answered();
  } else if (append.older == ReportAppend::Older::Unknown) {
    return not_answered();
  }
  return CAPTURE_ANSWER;
}

}  // namespace ringsec::capture
