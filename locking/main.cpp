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
#include "platform/dos_path.h"
#include "platform/posix_io.h"
#include "platform/privileges.h"
#include "ringsec_version.h"
#include "screening/call_records.h"

namespace {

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
  platform::open_closed_standard_handles();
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
  // The installation is opened once; everything is found from it.
  const char* dir = named_installation(args);
  platform::Fault unopened;
  platform::Installation installation = platform::Installation::open(dir ? dir : ".", &unopened);
  if (!installation.is_open()) {
    std::cerr << "ringsec-lock: cannot open the installation "
              << ringsec::shown_path(dir ? dir : ".") << ": " << unopened.system_text() << "\n";
    return ringsec::locking::LOCK_USAGE;
  }
  // Started as root, the files are read as the installation's owner reads
  // them, and what is written is theirs.
  platform::OwnerChange change = platform::become_installation_owner(installation, false);
  if (!change) {
    std::cerr << "ringsec-lock: " << ringsec::shown_text(change.problem) << "; nothing changed\n";
    return ringsec::locking::LOCK_NOT_DONE;
  }
  context.installation = std::move(installation);
  int code = ringsec::locking::lock_main(args, context);
  std::cout.flush();
  return code;
}
