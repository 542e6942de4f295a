// ringsec-lock: a number locked out, warned of or freed from the command
// line, in the installation's RINGSEC.DAT.
#include <iostream>
#include <string>
#include <vector>

#include "locking/lock_main.h"
#include "platform/posix_held_signals.h"
#include "platform/posix_io.h"
#include "ringsec_version.h"
#include "screening/sysop_tool.h"

int main(int argc, char** argv) {
  platform::open_closed_standard_handles();
  platform::write_beyond_size_limit_fails();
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
  // The installation is opened once, its owner taken on; everything is
  // found from it.
  ringsec::ToolInstallation tool =
      ringsec::open_tool_installation(args, "ringsec-lock", "nothing changed", std::cerr);
  if (tool.failure != 0) return tool.failure;
  context.installation = std::move(tool.installation);
  int code = ringsec::locking::lock_main(args, context);
  std::cout.flush();
  return code;
}
