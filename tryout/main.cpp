// ringsec-try: a dry run of a call, or a check of the configuration, in the
// installation directory. Companion of ringsec; shares its decoders and
// stages.
#include <iostream>

#include "platform/dry_run_platform.h"
#include "tryout/try_main.h"

int main(int argc, char** argv) {
  static platform::DryRunPlatform machine(".");
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = ringsec::tryout::try_main(args, machine, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
