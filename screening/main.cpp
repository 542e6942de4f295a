// ringsec: the caller-screening door, started once per call by the BBS's
// answering script, or as "ringsec SETUP" by the sysop.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix_platform.h"
#include "platform/privileges.h"
#include "platform/system_log.h"
#include "ringsec_version.h"
#include "run/exit_codes.h"
#include "screening/program_entry.h"

namespace {

std::string installation_directory() {
  char resolved[PATH_MAX];
  return realpath(".", resolved) != nullptr ? std::string(resolved) : std::string(".");
}

// Started as root, ringsec is the installation's owner before the platform
// looks at anything in it (dosdevices/ included): the paths of RINGSEC.CFG
// then reach only what the owner may reach. The one capability of the
// machine's clock comes along where the sysop asked for it. A change that
// cannot be made whole stops the run, as a start-up failure does.
bool act_as_installation_owner() {
  std::string dir = installation_directory();
  platform::OwnerChange change =
      platform::become_installation_owner(dir, platform::machine_clock_asked());
  if (change) return true;
  std::fprintf(stderr, "ringsec: ERROR: %s; stopped\n", change.problem.c_str());
  platform::log_system_error("ringsec", dir + ": " + change.problem + "; stopped");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the platform takes the terminal, so that it can be
  // asked from any shell or package script without clearing a screen.
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("ringsec %s\n", RINGSEC_VERSION);
    return 0;
  }
  if (!act_as_installation_owner()) return ringsec::EXIT_CALL_ENDED;
  static platform::PosixPlatform machine(".");
  platform::install(&machine);
  ringsec::program_main(argc, argv);
}
