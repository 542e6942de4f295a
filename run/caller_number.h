// The caller's number, AAA-EEE-NNNN: the area code, the exchange and the
// line, twelve characters with dashes at the 4th and the 8th. A digit not
// known reads "?": a run starts with none known, puts the configured area
// code in front and fills the rest from the end of the report.
#pragma once

#include <cstddef>
#include <cstring>

namespace ringsec {

inline constexpr std::size_t CALLER_NUMBER_LENGTH = 12;
inline constexpr std::size_t CALLER_NUMBER_DIGITS = 10;
inline constexpr char UNKNOWN_CALLER_NUMBER[] = "\?\?\?-\?\?\?-\?\?\?\?";
static_assert(sizeof UNKNOWN_CALLER_NUMBER == CALLER_NUMBER_LENGTH + 1);

// Where each digit stands, from the first of the area code to the last of
// the line.
inline constexpr std::size_t CALLER_NUMBER_DIGIT_AT[CALLER_NUMBER_DIGITS] = {0, 1, 2,  4,  5,
                                                                             6, 8, 9, 10, 11};

// Whether position `i` holds one of the dashes.
constexpr bool caller_number_dash_at(std::size_t i) {
  return i == 3 || i == 7;
}

// Every digit of `number` is known.
inline bool caller_number_complete(const char* number) {
  return std::strchr(number, '?') == nullptr;
}

}  // namespace ringsec
