// ringsec-log: the sysop's view of the calls, read from the installation's
// logs; writes nothing.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "calllog/log_main.h"
#include "platform/posix_held_signals.h"
#include "platform/posix_io.h"
#include "ringsec_version.h"
#include "screening/call_records.h"
#include "screening/sysop_tool.h"

namespace {

// A pipe or file gets no colour, and on a terminal a NO_COLOR that is set and not empty turns it
// off. The width keeps Display's default unless the terminal reports a column count above zero.
ringsec::calllog::Display display_of_standard_output() {
  ringsec::calllog::Display display;
  display.terminal = isatty(STDOUT_FILENO) == 1;
  const char* no_colour = std::getenv("NO_COLOR");
  display.colour = display.terminal && (no_colour == nullptr || *no_colour == '\0');
  winsize size{};
  if (display.terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    display.width = size.ws_col;
  }
  return display;
}

ringsec::calllog::Day today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become year 2024, month 1.
  return ringsec::calllog::Day{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any file is opened: an open takes the lowest free descriptor, so with 1 or 2
  // closed a log could get that number and the output meant for the screen.
  platform::open_closed_standard_handles();
  platform::write_beyond_size_limit_fails();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--version") {
    std::cout << "ringsec-log " << RINGSEC_VERSION << "\n";
    return 0;
  }
  // Answered before anything is entered or opened.
  for (const std::string& a : args) {
    // Counts at any position, unlike --version, which must come first. The other arguments are
    // then dropped, since this context carries no installation.
    if (a == "--help" || a == "-h") {
      ringsec::calllog::LogContext context;
      context.out = &std::cout;
      context.err = &std::cerr;
      return ringsec::calllog::log_main({"--help"}, context);
    }
  }
  // The installation is opened once, its owner taken on; everything is
  // found from it.
  ringsec::ToolInstallation tool =
      ringsec::open_tool_installation(args, "ringsec-log", "nothing shown", std::cerr);
  if (tool.failure != 0) return tool.failure;
  ringsec::calllog::LogContext context;
  context.out = &std::cout;
  context.err = &std::cerr;
  context.display = display_of_standard_output();
  context.today = today();
  context.installation = std::move(tool.installation);
  int code = ringsec::calllog::log_main(args, context);
  std::cout.flush();
  return code;
}
