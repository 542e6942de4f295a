// Input during a call.
#pragma once

#include <cstdint>

namespace ringsec {

// One pending byte from the local keyboard (first) or the caller, or 0 when
// nothing is pending; never waits. A received NUL and the first half of an
// extended key also come back as 0. When a port is configured and its
// carrier is gone, the call ends here as a lost carrier; once a
// termination signal is noted, it ends here as terminated.
std::uint8_t poll_input();

// How long one drain of the waiting input may read: a caller or line noise
// that never stops sending must not hold the call.
inline constexpr unsigned DRAIN_LIMIT_MS = 100;

// The monotonic time at which a drain that begins now must stop.
std::uint64_t drain_deadline();

// poll_input while the monotonic clock is before `deadline`; 0 from then
// on, whatever is still waiting.
std::uint8_t poll_input_until(std::uint64_t deadline);

}  // namespace ringsec
