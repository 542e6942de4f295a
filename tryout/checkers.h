// The checks of an installation, one a file, in the order the check runs
// them; each lists what it finds in `report`. RINGSEC.CFG is loaded and the
// user-file layout selected before them.
#pragma once

#include "tryout/check_report.h"
#include "tryout/dry_run_platform.h"

namespace ringsec::tryout {

// The installation's folder: whether the machine's other users may reach
// its files (check_config.cpp).
void check_installation_folder(const DryRunPlatform& machine, Report& report);
// RINGSEC.CFG (check_config.cpp): the COM port, the search strings and the
// time template.
void check_serial_port(const DryRunPlatform& machine, Report& report);
void check_search_strings(Report& report);
// RINGSEC.DAT and its message files (check_lockout_list.cpp).
void check_lockout_list_file(Report& report);
// The BBS user file (check_user_file.cpp).
void check_user_file(Report& report);
// The former-user list (check_former_users.cpp).
void check_former_user_list(Report& report);

}  // namespace ringsec::tryout
