// ringsec: the caller-screening door, started once per call by the BBS's
// answering script, or as "ringsec SETUP" by the sysop.
#include "platform/posix_platform.h"
#include "screening/program_entry.h"

int main(int argc, char** argv) {
  static platform::PosixPlatform machine(".");
  platform::install(&machine);
  ringsec::program_main(argc, argv);
}
