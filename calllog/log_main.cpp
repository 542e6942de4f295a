/*
 * Turns the command line into one piece of work on the logs and an exit status. parse fills
 * Options and checks them as a whole; log_main then prints the help, cuts a rotated log, or opens
 * the BBS log for one of the three views. What is shown goes to the context's `out` and complaints
 * to its `err`, so that piped output holds nothing but the view.
 */
#include "calllog/log_main.h"

#include <memory>
#include <optional>

#include "calllog/call_words.h"
#include "calllog/log_files.h"
#include "calllog/rotation.h"
#include "config/config_file.h"
#include "platform/dos_path.h"
#include "screening/sysop_tool.h"

namespace ringsec::calllog {
namespace {

// Bounds what chart_days sets aside and prints, a count and a line for each day.
constexpr int MOST_DAYS = 3660;

// Ends in the middle of a sentence: log_main prints outcome_names() between this and HELP_END, so
// the list always matches what --outcome takes.
const char HELP[] =
    "\n"
    "Reads the BBS log that RINGSEC.CFG names (a DOS path, through dosdevices/)\n"
    "in the installation, the current directory or --dir, and shows every call\n"
    "on a line of its own, oldest first: the date with its year (counted back\n"
    "from the log's modification time), the time, the number, the name the\n"
    "caller ID sent (for a call out of area, such as a telnet caller, the name\n"
    "its report in the phone log carried), and the outcome in words, with the\n"
    "lockout entry, the account or the former user it matched.\n"
    "\n"
    "--tally       one line per number: calls, let on, refused once answered,\n"
    "              not answered, the first and the last call, the refusals by\n"
    "              reason; most calls first\n"
    "--days N      the calls of each of the last N days, let on and turned\n"
    "              away, with a bar each\n"
    "--since DAY, --until DAY   only the calls of those days (YYYY-MM-DD)\n"
    "--number PATTERN  only the numbers a RINGSEC.DAT pattern matches: a\n"
    "              prefix such as 613-555, \"?\" for any character\n"
    "--outcome LIST    only the calls with one of these outcomes, joined by\n"
    "              commas: ";

const char HELP_END[] =
    "\n"
    "\n"
    "To a pipe or a file, the output is plain text: one line per call, number\n"
    "or day. Nothing is written to any file, but with --rotated. Exit 0: shown;\n"
    "1: a log could not be read (to its end); 2: bad arguments or no usable\n"
    "RINGSEC.CFG.\n"
    "\n"
    "--rotated LOG, for logrotate's postrotate script once it has copied the\n"
    "BBS log or the phone log LOG (logrotate's \"copy\"): cuts from LOG what\n"
    "its copy LOG.1 holds, under the lock that ringsec and ringsec-capture take\n"
    "to write it, waiting out a call that holds it; what came meanwhile stays,\n"
    "and the phone log keeps its last report. Exit 1: not cut (a call held the\n"
    "log for 5 minutes, or a fault), nothing lost.\n"
    "\n"
    "The manual: man ringsec-log (and man ringsec, man ringsec-lock).\n";

// An empty optional means the option was not given. With neither `tally` nor `days` the view is
// the list of calls.
struct Options {
  bool help = false;
  bool tally = false;
  std::optional<std::string> rotated;  // --rotated: the log logrotate copied
  std::optional<int> days;
  Filters filters;
};

// Returns what is wrong, or nothing when all is well. After an error `o` may be half filled and is
// not to be used. Of an option given twice the later value counts, except that --outcome adds up.
std::optional<std::string> parse(const std::vector<std::string>& args, Options& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    Day day;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--tally") {
      o.tally = true;
    } else if (option_value(args, i, "--rotated", value)) {
      if (value.empty()) return "--rotated takes the path of the log that was rotated";
      o.rotated = value;
    } else if (option_value(args, i, "--dir", value)) {
      // The installation is the program's own to enter (main).
    } else if (option_value(args, i, "--days", value)) {
      // stoi stops at the first character that is no digit, so `used` must reach the end: "7x"
      // gives 7 with 1 of 2 characters used, and is refused.
      std::size_t used = 0;
      int n = 0;
      try {
        n = std::stoi(value, &used);
      } catch (const std::exception&) {
        // stoi throws on text without a number and on one too large for an int. `n` is still 0
        // then, which refuses even an empty value, whose size equals `used`.
        used = 0;
      }
      if (used != value.size() || n < 1 || n > MOST_DAYS) {
        return "--days takes a number of days from 1 to " + std::to_string(MOST_DAYS);
      }
      o.days = n;
    } else if (option_value(args, i, "--since", value)) {
      if (!parse_day(value, day)) return "--since takes a day as YYYY-MM-DD";
      o.filters.since = day_number(day);
    } else if (option_value(args, i, "--until", value)) {
      if (!parse_day(value, day)) return "--until takes a day as YYYY-MM-DD";
      o.filters.until = day_number(day);
    } else if (option_value(args, i, "--number", value)) {
      if (value.empty()) return "--number takes a number, a prefix or a pattern";
      // Stored with its dashes when ten digits were typed, the form the pattern is then matched
      // in.
      o.filters.number = typed_number(value);
    } else if (option_value(args, i, "--outcome", value)) {
      std::optional<std::uint32_t> outcomes = parse_outcomes(value);
      if (!outcomes) return "--outcome takes one or more of: " + outcome_names();
      // "--outcome locked --outcome blocked" finds the same calls as "locked,blocked".
      o.filters.outcomes |= *outcomes;
    } else {
      return "unknown argument " + shown_text(a);
    }
  }
  // Checked after the loop, so that the order of the arguments does not matter.
  if (o.tally && o.days) return "--tally and --days are two views: take one";
  if (o.rotated && (o.tally || o.days || o.filters.since || o.filters.until || o.filters.number ||
                    o.filters.outcomes != 0)) {
    return "--rotated cuts a rotated log, and shows no calls: it takes no view or filter";
  }
  return std::nullopt;
}

// The phone log, for the names the reports of calls without a number
// carried; without it they are shown without.
std::unique_ptr<PhoneNames> open_phone_names(const platform::Installation& installation,
                                             const ConfigRecord& config, std::ostream& err) {
  OpenedLog phone = open_log(installation, config.phone_log_path);
  if (!phone) {
    // A phone log that is not there passes without a word; any other fault is told. Either way the
    // null result lets the calls be listed without those names.
    if (phone.error.kind != platform::FaultKind::NotFound) {
      err << "ringsec-log: the phone log " << shown_path(phone.host_path) << " ("
          << shown_path(config.phone_log_path) << "): " << open_problem(phone)
          << "; calls are shown without the names their reports carried\n";
    }
    return nullptr;
  }
  // The opened log moves into the PhoneNames, which has it from here on.
  return std::make_unique<PhoneNames>(std::move(phone), config);
}

}  // namespace

int log_main(const std::vector<std::string>& args, const LogContext& context) {
  std::ostream& out = *context.out;
  std::ostream& err = *context.err;
  Options options;
  // Comes before the help, so --help beside a wrong argument still ends in LOG_USAGE.
  if (std::optional<std::string> wrong = parse(args, options)) {
    err << "ringsec-log: " << *wrong << "\n" << LOG_USAGE_TEXT;
    return LOG_USAGE;
  }
  // Answered before the configuration is loaded, so that the help can be had without a usable
  // installation.
  if (options.help) {
    out << LOG_USAGE_TEXT << HELP << outcome_names() << HELP_END;
    return LOG_DONE;
  }
  std::optional<ConfigRecord> config =
      load_tool_configuration(context.installation, "ringsec-log", err);
  if (!config) return LOG_USAGE;
  // Leaves before the BBS log is opened: LOG may be the phone log, and the BBS log need not be
  // readable to cut it.
  if (options.rotated) {
    return cut_rotated_log(context.installation, *config, *options.rotated,
                           context.rotation_wait_ms, out, err);
  }

  OpenedLog bbs = open_log(context.installation, config->bbs_log_path);
  // Both the host path and the DOS path, since the sysop may know the log by either. Built before
  // the test because the messages of failure need it too.
  std::string which = shown_path(bbs.host_path) + " (" + shown_path(config->bbs_log_path) + ")";
  if (!bbs) {
    err << "ringsec-log: the BBS log " << which << ": " << open_problem(bbs);
    // Only a log that is not there at all holds no call.
    if (bbs.error.kind == platform::FaultKind::NotFound) {
      err << ": no call has been logged\n";
      return LOG_DONE;
    }
    err << "\n";
    return LOG_UNREAD;
  }
  // `calls` keeps a reference to the file that `bbs` owns, so `bbs` must outlive it; declared
  // earlier, it is destroyed later.
  LogCalls calls(*bbs.file, bbs.written);
  bool whole;
  if (options.tally) {
    // Given the opened log and not `calls`, since the tally reads it in parts with readers of its
    // own.
    whole = tally_calls(bbs, options.filters, context.display, out);
  } else if (options.days) {
    whole = chart_days(calls, *options.days, context.today, options.filters, context.display, out);
  } else {
    // Opened for this view alone; the others show no names, and so print no warning about the
    // phone log.
    std::unique_ptr<PhoneNames> phone = open_phone_names(context.installation, *config, err);
    whole = list_calls(calls, phone.get(), options.filters, context.display, out);
    // Only a warning: the calls themselves are all shown, and the exit status stays that of the
    // BBS log.
    if (phone && phone->read_failed()) {
      err << "ringsec-log: the phone log could not be read to its end; later calls are shown "
             "without the names their reports carried\n";
    }
  }
  // Sends out the view before any complaint, so that on a terminal the message comes after the
  // lines it speaks of.
  out.flush();
  // The view has been printed as far as it was read; the status tells a script that it is not
  // complete.
  if (!whole) {
    err << "ringsec-log: the BBS log " << which << " could not be read to its end ("
        << bbs.file->read_fault().system_text() << "): what is shown stops there\n";
    return LOG_UNREAD;
  }
  return LOG_DONE;
}

}  // namespace ringsec::calllog
