// ringsec-try: what ringsec would decide for a report, and what in the
// configuration can never apply. Never calls, transmits, beeps, waits, sets
// the machine's clock or writes a file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tryout/dry_run_platform.h"

namespace ringsec::tryout {

inline constexpr const char* TRY_USAGE_TEXT =
    "usage: ringsec-try [REPORT]    what ringsec would do with a caller-ID report\n"
    "       ringsec-try --refuse=locked[,blocked] [REPORT]\n"
    "                               and what ringsec-capture --refuse would do\n"
    "       ringsec-try --check     what in RINGSEC.CFG, RINGSEC.DAT and the user file\n"
    "                               can never apply, or applies to every call\n"
    "       ringsec-try --help\n"
    "       ringsec-try --version\n";

// `args` are the arguments after the program name. Installs `machine` as
// the platform in force for the run.
int try_main(const std::vector<std::string>& args, DryRunPlatform& machine, std::ostream& out,
             std::ostream& err);

}  // namespace ringsec::tryout
