#include "screening/program_entry.h"

#include <cstring>

#include "config/config_file.h"
#include "config/setup_screen.h"
#include "platform/platform.h"
#include "run/exit_codes.h"
#include "run/run_state.h"
#include "screening/screening_run.h"
#include "term/output.h"

namespace ringsec {

bool is_setup_argument(const char* argument) {
  static constexpr char SETUP[] = "SETUP";
  std::size_t i = 0;
  for (; argument[i] != '\0'; ++i) {
    char c = argument[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (i >= sizeof SETUP - 1 || c != SETUP[i]) return false;
  }
  return i == sizeof SETUP - 1;
}

namespace {

static_assert(std::char_traits<char>::length(MAKER_CREDIT) == 41);

// The screening run, the setup screen or the usage line; the exit code.
int run_mode(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return run_screening();
  // The setup screen never touches the port: the console is the console.
  // Nor does a bad argument, typed by somebody at a terminal, never given
  // by the answering script.
  platform::current().caller_port_known(0);
  if (is_setup_argument(argv[1])) return run_setup();
  local_puts(USAGE_LINE);
  return EXIT_BAD_ARGUMENT;
}

}  // namespace

void program_main(int argc, char** argv) {
  reset_run_state();
  std::uint8_t mode = platform::current().video_mode();
  colour_echo = mode == 2 || mode == 3;
  platform::current().console_clear();
  local_printf("        %s %s\n\nREADING CONFIGURATION:\n", PROGRAM_TITLE, MAKER_CREDIT);
  platform::exit_process(run_mode(argc, argv));
}

}  // namespace ringsec
