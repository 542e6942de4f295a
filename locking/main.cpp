// ringsec-lock: a number locked out, warned of or freed from the command
// line, in the installation's RINGSEC.DAT.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "locking/lock_main.h"
#include "platform/privileges.h"
#include "ringsec_version.h"
#include "screening/call_records.h"

namespace {

std::string installation_directory() {
  char resolved[PATH_MAX];
  return realpath(".", resolved) != nullptr ? std::string(resolved) : std::string(".");
}

// The installation named by --dir, as the other options read it.
const char* named_installation(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == "--dir" && i + 1 < args.size()) return args[i + 1].c_str();
    if (args[i].rfind("--dir=", 0) == 0) return args[i].c_str() + 6;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--version") {
    std::cout << "ringsec-lock " << RINGSEC_VERSION << "\n";
    return 0;
  }
  ringsec::locking::LockContext context;
  context.out = &std::cout;
  context.err = &std::cerr;
  context.waits = ringsec::locking::real_waits();
  // Answered before anything is entered or opened.
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") return ringsec::locking::lock_main({"--help"}, context);
  }
  if (const char* dir = named_installation(args); dir != nullptr && chdir(dir) != 0) {
    std::cerr << "ringsec-lock: cannot enter the installation " << ringsec::shown_path(dir) << ": "
              << std::strerror(errno) << "\n";
    return ringsec::locking::LOCK_USAGE;
  }
  // Started as root, the list is the installation's owner's to change, and
  // its new file theirs.
  platform::OwnerChange change =
      platform::become_installation_owner(installation_directory(), false);
  if (!change) {
    std::cerr << "ringsec-lock: " << change.problem << "; nothing changed\n";
    return ringsec::locking::LOCK_NOT_DONE;
  }
  int code = ringsec::locking::lock_main(args, context);
  std::cout.flush();
  return code;
}
