// A dry run of one call: the system's own start-up steps and stages on a
// platform that records instead of acting, and a plain account of what they
// decided.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "screening/refusal.h"
#include "tryout/dry_run_platform.h"

namespace ringsec::tryout {

enum TryExit : int {
  TRY_COUNTDOWN = 0,  // the call would reach the countdown
  TRY_REFUSED = 1,    // the call would end before it (or not be screened)
  TRY_USAGE = 2,      // bad arguments, or the installation cannot be read
};

// Screens `report` (the raw bytes; without one, the phone log's last line)
// as ringsec would in the installation `machine` stands on, and writes the
// account to `out`. `machine` must be the platform in force. With
// `refuse`, also what ringsec-capture with that --refuse list would decide
// for the report before the phone is answered.
int dry_run(const std::optional<std::string>& report, DryRunPlatform& machine, std::ostream& out,
            const std::optional<RefuseList>& refuse = std::nullopt);

}  // namespace ringsec::tryout
