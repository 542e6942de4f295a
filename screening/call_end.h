// The end of every call from the ANSI probe on: the summary to the mailbox,
// the BBS log and the phone log, the port released, the exit code. Neither
// returns.
#pragma once

#include <cstdint>

namespace ringsec {

inline constexpr std::uint8_t MAILBOX_SIGNATURE[2] = {0xFA, 0xCE};
inline constexpr std::size_t MAILBOX_SUMMARY_OFFSET = 3;
inline constexpr std::size_t MAILBOX_MINIMUM_SIZE = 204;

[[noreturn]] void finish_call(std::uint8_t exit_code);
// Disconnects the caller (DTR dropped) and ends the call with 1.
[[noreturn]] void hang_up();

}  // namespace ringsec
