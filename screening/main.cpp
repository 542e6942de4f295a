// ringsec: the caller-screening door, started once per call by the BBS's
// answering script, or as "ringsec SETUP" by the sysop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/escaped_text.h"
#include "platform/posix_io.h"
#include "platform/posix_platform.h"
#include "platform/posix_terminal_restore.h"
#include "platform/privileges.h"
#include "platform/system_log.h"
#include "ringsec_version.h"
#include "run/exit_codes.h"
#include "screening/program_entry.h"

namespace {

const char HELP[] =
    "usage: ringsec            screen the call just answered\n"
    "       ringsec SETUP      edit RINGSEC.CFG in the setup screen\n"
    "       ringsec --help\n"
    "       ringsec --version\n"
    "\n"
    "The BBS's answering script starts ringsec in the installation directory\n"
    "(RINGSEC.CFG, RINGSEC.DAT and dosdevices/) once for every call. It takes the\n"
    "caller-ID report from the phone log, classifies the call, looks the number up\n"
    "in the lockout list, the BBS's user file and the former-user list, asks the\n"
    "caller to press ENTER within a countdown, and logs the call. Exit 0: let the\n"
    "caller on; 1: refused, ended or lost, or ringsec could not start; 3: a bad\n"
    "argument, or RINGSEC.CFG could not be written.\n"
    "\n"
    "The manual: man ringsec (and man ringsec-try, man ringsec-capture, man ringsec-log,\n"
    "man ringsec-lock).\n";
// Started as root, ringsec is the installation's owner before the platform
// looks at anything in it (dosdevices/ included): the paths of RINGSEC.CFG
// then reach only what the owner may reach. The one capability of the
// machine's clock comes along where the sysop asked for it. An installation
// of root's is used as root only where nobody else can steer it: its
// folder and RINGSEC.CFG are root's alone, and every path is then found as
// root alone may. The installation is opened once, here; a change that
// cannot be made whole, or such an installation, stops the run, as a
// start-up failure does.
bool act_as_installation_owner(platform::Installation& installation) {
  platform::Fault unopened;
  std::string why;
  installation = platform::Installation::open(".", &unopened, &why);
  if (!installation.is_open()) {
    std::string problem = std::string("the current directory cannot be opened: ") +
                          (why.empty() ? unopened.system_text() : why.c_str());
    std::fprintf(stderr, "ringsec: ERROR: %s; stopped\n", problem.c_str());
    platform::log_system_error("ringsec", problem + "; stopped");
    return false;
  }
  platform::OwnerChange change =
      platform::become_installation_owner(installation, platform::machine_clock_asked());
  if (change) return true;
  std::string problem = platform::escaped_bytes(change.problem);
  std::fprintf(stderr, "ringsec: ERROR: %s; stopped\n", problem.c_str());
  platform::log_system_error("ringsec", installation.name() + ": " + change.problem + "; stopped");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  platform::open_closed_standard_handles();
  // Answered before the platform takes the terminal, so that they can be
  // asked from any shell or package script without clearing a screen.
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("ringsec %s\n", RINGSEC_VERSION);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(HELP, stdout);
    return 0;
  }
  // The caller's line may be the controlling terminal: from the first
  // act on, what the caller types there raises no signal.
  platform::quiet_controlling_terminal();
  platform::Installation installation;
  if (!act_as_installation_owner(installation)) return ringsec::EXIT_CALL_ENDED;
  static platform::PosixPlatform machine(std::move(installation));
  platform::install(&machine);
  ringsec::program_main(argc, argv);
}
