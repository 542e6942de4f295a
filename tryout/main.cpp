// ringsec-try: a dry run of a call, or a check of the configuration, in the
// installation directory. Companion of ringsec; shares its decoders and
// stages.
#include <cstring>
#include <iostream>
#include <string>

#include "platform/posix_io.h"
#include "platform/privileges.h"
#include "ringsec_version.h"
#include "tryout/dry_run_platform.h"
#include "tryout/try_main.h"

int main(int argc, char** argv) {
  platform::open_closed_standard_handles();
  // The first argument only, as ringsec itself answers it.
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "ringsec-try " << RINGSEC_VERSION << "\n";
    return 0;
  }
  // Started as root, the try reads only what ringsec would read: as the
  // installation's owner, without the clock's capability, which it never
  // uses (it only says whether ringsec, started alike, would hold it).
  platform::Fault unopened;
  std::string why;
  platform::Installation installation = platform::Installation::open(".", &unopened, &why);
  if (!installation.is_open()) {
    std::cerr << "ringsec-try: the current directory cannot be opened: "
              << (why.empty() ? unopened.system_text() : why.c_str()) << "\n";
    return 1;
  }
  platform::OwnerChange change = platform::become_installation_owner(installation, false);
  if (!change) {
    std::cerr << "ringsec-try: " << change.problem
              << "; ringsec would stop here too and exit with 1\n";
    return 1;
  }
  static ringsec::tryout::DryRunPlatform machine(std::move(installation));
  if (change.plan.step == platform::OwnerPlan::AsOwner) {
    machine.set_machine_clock_rights(platform::MachineClockRights{
        platform::machine_clock_asked(), change.clock_capability_keepable});
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = ringsec::tryout::try_main(args, machine, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
