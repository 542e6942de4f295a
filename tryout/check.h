// The check of an installation: what in RINGSEC.CFG, RINGSEC.DAT and the
// user file can never apply, or applies to every call.
#pragma once

#include <ostream>

#include "tryout/dry_run_platform.h"

namespace ringsec::tryout {

// Lists every finding with its file and line; returns 0 when nothing was
// found (notes aside), 1 when something was, 2 when RINGSEC.CFG cannot be
// read. `machine` must be the platform in force.
int check_installation(DryRunPlatform& machine, std::ostream& out);

}  // namespace ringsec::tryout
