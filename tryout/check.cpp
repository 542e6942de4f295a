/*
 * Loads the configuration and runs the checkers in turn, each adding to one Report whose count of
 * findings decides the closing line and the return value.
 */
#include "tryout/check.h"

#include "config/config_file.h"
#include "records/user_file_layout.h"
#include "run/call_end.h"
#include "run/run_state.h"
#include "tryout/checkers.h"
#include "tryout/dry_run.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {

int check_installation(DryRunPlatform& machine, std::ostream& out) {
  reset_run_state();
  try {
    load_config();
  } catch (const CallEnded&) {
    // What went to the console before the call ended is passed on as the explanation.
    out << screen_lines(machine.console_bytes(), "ringsec-try: ");
    return TRY_USAGE;
  }
  // Must follow load_config, since the layout is chosen by config.bbs_type.
  select_user_file_layout();
  Report report(out);
  check_installation_folder(machine, report);
  check_serial_port(machine, report);
  check_search_strings(report);
  check_lockout_list_file(report);
  check_user_file(report);
  check_former_user_list(report);
  if (report.findings() == 0) {
    out << "no problems found\n";
    return 0;
  }
  out << report.findings() << (report.findings() == 1 ? " problem" : " problems") << " found\n";
  return 1;
}

}  // namespace ringsec::tryout
