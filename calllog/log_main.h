// ringsec-log: the calls of the BBS log in the sysop's words, the tally of
// the numbers that called, and the calls of each of the last days.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "calllog/call_dates.h"
#include "calllog/log_views.h"
#include "platform/dos_path.h"

namespace ringsec::calllog {

inline constexpr int LOG_DONE = 0;
inline constexpr int LOG_UNREAD = 1;  // a log could not be read, or not to its end
inline constexpr int LOG_USAGE = 2;   // bad arguments, or no usable RINGSEC.CFG

inline constexpr const char* LOG_USAGE_TEXT =
    "usage: ringsec-log [--dir INSTALLATION] [FILTERS]            every call, oldest first\n"
    "       ringsec-log [--dir INSTALLATION] [FILTERS] --tally    the calls by number\n"
    "       ringsec-log [--dir INSTALLATION] [FILTERS] --days N   the calls of the last N days\n"
    "       ringsec-log [--dir INSTALLATION] --rotated LOG       after logrotate's copy of LOG\n"
    "       ringsec-log --help\n"
    "       ringsec-log --version\n"
    "FILTERS: --since YYYY-MM-DD  --until YYYY-MM-DD  --number PATTERN  --outcome LIST\n";

// What the program meets outside: where its output goes, and today.
struct LogContext {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  Display display;
  Day today;
  platform::Installation installation;  // opened once, its owner taken on
  unsigned rotation_wait_ms = 300000;   // --rotated: how long a call is waited out
};

// `args` are the arguments after the program name.
int log_main(const std::vector<std::string>& args, const LogContext& context);

}  // namespace ringsec::calllog
