// ringsec: the caller-screening door, started once per call by the BBS's
// answering script, or as "ringsec SETUP" by the sysop.
#include <cstdio>
#include <cstring>

#include "platform/posix_platform.h"
#include "ringsec_version.h"
#include "screening/program_entry.h"

int main(int argc, char** argv) {
  // Answered before the platform takes the terminal, so that it can be
  // asked from any shell or package script without clearing a screen.
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("ringsec %s\n", RINGSEC_VERSION);
    return 0;
  }
  static platform::PosixPlatform machine(".");
  platform::install(&machine);
  ringsec::program_main(argc, argv);
}
