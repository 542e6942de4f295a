#include "config/setup_screen.h"

#include "config/config_file.h"
#include "platform/platform.h"
#include "screening/exit_codes.h"

namespace ringsec {

void run_setup() {
  load_config_for_setup();
  platform::exit_process(EXIT_CALL_ENDED);
}

}  // namespace ringsec
