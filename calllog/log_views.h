// The three views of the BBS log: every call on a line of its own, the
// tally by number, and the calls of each of the last days.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "calllog/call_dates.h"
#include "calllog/log_calls.h"
#include "calllog/log_files.h"
#include "calllog/phone_names.h"

namespace ringsec::calllog {

// Where the views go: a terminal gets colour (unless asked not to) and the
// headings and bars drawn in blocks; a pipe or a file plain text, one line
// per call, number or day and nothing else, for grep, wc -l and awk.
struct Display {
  bool terminal = false;
  bool colour = false;
  int width = 80;
};

// One call's line:
//   2026-12-22 10:30  613-555-0123  JOHN DOE          let on: new caller
// the date and time, the number (or "-"), the name the caller ID sent
// (code page 437 as UTF-8, control bytes escaped), and outcome_words.
std::string call_line(const CallRecord& call, const CallMoment& moment, std::string_view name,
                      bool colour);

// Every call that passes the filters, oldest first; the names of calls
// without a number from the phone log where it was opened (`phone`, else
// null). The years are counted first. False when a log could not be read
// to its end: what was read is shown.
bool list_calls(LogCalls& calls, PhoneNames* phone, const Filters& filters, const Display& display,
                std::ostream& out);

// One line per number (and one each for the calls out of area, blocked,
// and without a number): the calls, those let on, refused when answered,
// not answered, the first and the last call, and the refusals by reason;
// most calls first, then most turned away. The log is read in parts at
// once, a reader each, unless days are asked for.
bool tally_calls(const OpenedLog& log, const Filters& filters, const Display& display,
                 std::ostream& out);

// The calls of each of the last `days` days up to `today`, let on and
// turned away, with a bar each.
bool chart_days(LogCalls& calls, int days, const Day& today, const Filters& filters,
                const Display& display, std::ostream& out);

}  // namespace ringsec::calllog
