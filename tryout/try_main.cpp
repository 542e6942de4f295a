/*
 * Turns the command line into one of two runs: a check of the installation, or a dry run of a
 * single report. The platform is put in force first, then the arguments are sorted into options
 * and at most one report, and contradictory combinations are turned away before either run starts.
 * Complaints go to the error stream with the usage exit code, while help and results go to the
 * output stream. The exit code of the chosen run is passed back unchanged.
 */
#include "tryout/try_main.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "tryout/check.h"
#include "tryout/dry_run.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {
namespace {

// The equals sign is part of the prefix, so a bare "--refuse" is reported as an unknown option.
const char REFUSE_OPTION[] = "--refuse=";

const char HELP[] =
    "\n"
    "Run in the installation directory, where ringsec itself runs (RINGSEC.CFG\n"
    "and RINGSEC.DAT in the current directory, DOS paths through dosdevices/).\n"
    "\n"
    "ringsec-try [REPORT]\n"
    "  Tries the COM port and both logs as ringsec opens them, and stops where\n"
    "  ringsec would stop at start-up, with the reason. Then screens REPORT as\n"
    "  ringsec would screen a call: the time template, the stamp and the clock\n"
    "  it would set, the classification and the caller number, the first\n"
    "  lockout entry that applies, every matching user record and former-user\n"
    "  line, the tokens each stage adds, and the summary the call would write\n"
    "  before the countdown (on the line starting \"summary: \"). Without\n"
    "  REPORT it takes the phone log's last line. In REPORT, \\xHH stands for\n"
    "  the byte HH (\\xFF for the caller-ID line break) and \\\\ for a\n"
    "  backslash; other bytes stand for themselves. Exit 0: the call would\n"
    "  reach the countdown; 1: it would be refused, ringsec would stop at\n"
    "  start-up, or it would not screen the phone log's last line; 2: bad\n"
    "  arguments or no usable RINGSEC.CFG.\n"
    "\n"
    "ringsec-try --refuse=locked[,blocked] [REPORT]\n"
    "  The dry run, then what ringsec-capture with the same --refuse list\n"
    "  would decide before the phone is answered: not to answer a number that\n"
    "  a lockout entry locks out (locked) or a blocked number (blocked), with\n"
    "  the summary its records would get; to answer every other call.\n"
    "\n"
    "ringsec-try --check\n"
    "  Lists, with file and line, every lockout entry that can never match,\n"
    "  matches every number or is shadowed by an earlier one, lines that are\n"
    "  passed over, missing message files, a COM port ringsec could not use\n"
    "  (the device and why), empty search strings and what they do to every\n"
    "  call, user records whose phone fields can never equal a caller number,\n"
    "  and in RINGSEC.DAT and C:\\RA\\DBASE.OLD a Ctrl-Z before the end, former\n"
    "  users without a caller number and a last line without a line end.\n"
    "  Exit 0: nothing found (notes aside); 1: something found; 2: no usable\n"
    "  RINGSEC.CFG.\n"
    "\n"
    "Nothing is sent, sounded, waited for, set or written.\n"
    "\n"
    "The manual: man ringsec-try (and man ringsec).\n";

}  // namespace

int try_main(const std::vector<std::string>& args, DryRunPlatform& machine, std::ostream& out,
             std::ostream& err) {
  // Only the address is handed over, and it must be in force before either run below, since the
  // dry run requires its machine to be the installed one.
  platform::install(&machine);
  std::vector<std::string> rest;
  bool check = false;
  std::optional<RefuseList> refuse;
  bool options_done = false;
  // Arguments take effect in order, so "--check --help" prints the help, but an unknown option
  // ahead of "--help" ends the run first. When the refuse list is given twice, the last one
  // counts.
  for (const std::string& a : args) {
    // Everything after the first "--" is taken as a report, even text that looks like an option; a
    // second "--" is itself the report.
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && (a == "--help" || a == "-h")) {
      out << TRY_USAGE_TEXT << HELP;
      return 0;
    } else if (!options_done && a == "--check") {
      check = true;
    } else if (!options_done && a.rfind(REFUSE_OPTION, 0) == 0) {
      refuse = parse_refuse_list(std::string_view(a).substr(std::strlen(REFUSE_OPTION)));
      if (!refuse) {
        err << "ringsec-try: " << escape_bytes(a)
            << ": the list is locked, blocked or locked,blocked\n"
            << TRY_USAGE_TEXT;
        return TRY_USAGE;
      }
    } else if (!options_done && a.size() > 1 && a[0] == '-' && a[1] == '-') {
      err << "ringsec-try: unknown option " << escape_bytes(a) << "\n" << TRY_USAGE_TEXT;
      return TRY_USAGE;
    } else {
      rest.push_back(a);
    }
  }
  if (check && refuse) {
    err << "ringsec-try: --refuse is for a dry run of a report, not for --check\n"
        << TRY_USAGE_TEXT;
    return TRY_USAGE;
  }
  // A report typed without quotes arrives as several words and is refused here rather than cut to
  // its first word. The check takes no report at all.
  if (rest.size() > 1 || (check && !rest.empty())) {
    err << "ringsec-try: too many arguments (quote the report as one)\n" << TRY_USAGE_TEXT;
    return TRY_USAGE;
  }
  if (check) return check_installation(machine, out);
  // Stays unset when no report was typed, which makes the dry run take the phone log's last line.
  // An empty argument "" is different: it is screened as a report of no bytes.
  std::optional<std::string> report;
  if (!rest.empty()) {
    // The report is decoded only now, after the argument count is known to be right; a bad escape
    // stops the run before anything is screened.
    report = unescape_bytes(rest[0]);
    if (!report) {
      err << "ringsec-try: a backslash in the report starts neither \\xHH nor \\\\\n";
      return TRY_USAGE;
    }
  }
  return dry_run(report, machine, out, refuse);
}

}  // namespace ringsec::tryout
