// Input during a call.
#pragma once

#include <cstdint>

namespace ringsec {

// One pending byte from the local keyboard (first) or the caller, or 0 when
// nothing is pending; never waits. A received NUL and the first half of an
// extended key also come back as 0. When a port is configured and its
// carrier is gone, the call ends here with " *LOST CD*" and exit code 1.
std::uint8_t poll_input();

}  // namespace ringsec
