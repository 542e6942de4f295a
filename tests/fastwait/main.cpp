// The program with every wait a hundredth as long: the soak test's build,
// so a thousand calls take minutes rather than hours. Never installed.
#include "platform/posix_platform.h"
#include "platform/posix_terminal_restore.h"
#include "screening/program_entry.h"

int main(int argc, char** argv) {
  platform::quiet_controlling_terminal();
  static platform::PosixPlatform machine(".", 100);
  platform::install(&machine);
  ringsec::program_main(argc, argv);
}
