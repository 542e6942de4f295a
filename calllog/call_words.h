// A call in the sysop's words: how it ended and what the stages found, and
// the outcomes a listing can be narrowed to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screening/call_records.h"

namespace ringsec::calllog {

// The outcomes of --outcome, one bit each. A call has several: how it
// ended, and what the stages found on the way.
enum Outcome : std::uint32_t {
  LET_ON = 1u << 0,
  REFUSED = 1u << 1,  // not let on, those not answered among them
  NOT_ANSWERED = 1u << 2,
  NO_ENTER = 1u << 3,
  LOCKED = 1u << 4,
  WARNED = 1u << 5,
  BLOCKED = 1u << 6,
  OUT_OF_AREA = 1u << 7,
  LONG_DISTANCE = 1u << 8,
  LOST_CARRIER = 1u << 9,
  TERMINATED = 1u << 10,
  NUMBER_ERROR = 1u << 11,
  TIME_ERROR = 1u << 12,
  USER_FILE_PROBLEM = 1u << 13,
  LIST_UNREADABLE = 1u << 14,
  NEW_CALLER = 1u << 15,
  FORMER_USER = 1u << 16,
  ACCOUNT = 1u << 17,
  END_NOT_LOGGED = 1u << 18,
};
// The outcomes that only the details of a summary tell.
inline constexpr std::uint32_t DETAIL_OUTCOMES = WARNED | NEW_CALLER | FORMER_USER | ACCOUNT;

// "locked,no-enter": the names of the manual page, joined by commas; empty
// for a name that is none of them.
std::optional<std::uint32_t> parse_outcomes(std::string_view list);
// The names, for the usage text.
std::string outcome_names();

// Every outcome of a call (the details read, for DETAIL_OUTCOMES).
std::uint32_t outcomes_of(const CallRecord& call);

// A call that was let on, refused once answered, not answered at all, or
// whose end the log does not hold.
enum class CallResult { LetOn, Refused, NotAnswered, Unknown };
CallResult result_of(const CallRecord& call);

// The name of an ending in the tally: "no-enter", "locked", ...
const char* ending_name(CallEnding ending);

// How the call ended, then what the stages found:
//   let on: warned "WRN", new caller, former user SAM
//   not answered: locked "BAD"
// Text from outside (codes, names, reports) is shown as shown_text shows it.
std::string outcome_words(const CallRecord& call);

}  // namespace ringsec::calllog
