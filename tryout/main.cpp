// ringsec-try: a dry run of a call, or a check of the configuration, in the
// installation directory. Companion of ringsec; shares its decoders and
// stages.
#include <cstring>
#include <iostream>

#include "ringsec_version.h"
#include "tryout/dry_run_platform.h"
#include "tryout/try_main.h"

int main(int argc, char** argv) {
  // The first argument only, as ringsec itself answers it.
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "ringsec-try " << RINGSEC_VERSION << "\n";
    return 0;
  }
  static ringsec::tryout::DryRunPlatform machine(".");
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = ringsec::tryout::try_main(args, machine, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
