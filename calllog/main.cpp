// ringsec-log: the sysop's view of the calls, read from the installation's
// logs; writes nothing.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "calllog/log_main.h"
#include "platform/dos_path.h"
#include "platform/posix_io.h"
#include "platform/privileges.h"
#include "ringsec_version.h"
#include "screening/call_records.h"

namespace {

// The installation named by --dir, as the other options read it.
const char* named_installation(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dir" && i + 1 < args.size()) return args[i + 1].c_str();
    if (args[i].rfind("--dir=", 0) == 0) return args[i].c_str() + 6;
  }
  return nullptr;
}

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
  return ringsec::calllog::Day{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace

int main(int argc, char** argv) {
  platform::open_closed_standard_handles();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--version") {
    std::cout << "ringsec-log " << RINGSEC_VERSION << "\n";
    return 0;
  }
  // Answered before anything is entered or opened.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      ringsec::calllog::LogContext context;
      context.out = &std::cout;
      context.err = &std::cerr;
      return ringsec::calllog::log_main({"--help"}, context);
    }
  }
  // The installation is opened once; everything is found from it.
  const char* dir = named_installation(args);
  platform::Fault unopened;
  platform::Installation installation = platform::Installation::open(dir ? dir : ".", &unopened);
  if (!installation.is_open()) {
    std::cerr << "ringsec-log: cannot open the installation "
              << ringsec::shown_path(dir ? dir : ".") << ": " << unopened.system_text() << "\n";
    return ringsec::calllog::LOG_USAGE;
  }
  // Started as root, the files are read as the installation's owner reads
  // them, and what is written is theirs.
  platform::OwnerChange change = platform::become_installation_owner(installation, false);
  if (!change) {
    std::cerr << "ringsec-log: " << ringsec::shown_text(change.problem) << "; nothing shown\n";
    return ringsec::calllog::LOG_UNREAD;
  }
  ringsec::calllog::LogContext context;
  context.out = &std::cout;
  context.err = &std::cerr;
  context.display = display_of_standard_output();
  context.today = today();
  context.installation = std::move(installation);
  int code = ringsec::calllog::log_main(args, context);
  std::cout.flush();
  return code;
}
