// The time template: where the report carries the month, day, hour and
// minute of the call. Literal characters match themselves; "@1" to "@4"
// stand for two report characters each (month, day, hour, minute).
#pragma once

#include <cstdint>

#include "run/stage_findings.h"

namespace ringsec {

// What a time template holds at `p`: the TimeCode of "@1" to "@4",
// BAD_TIME_CODE for an "@" followed by anything else (its end included),
// LITERAL_CHARACTER for any other character.
inline constexpr int LITERAL_CHARACTER = -1;
inline constexpr int BAD_TIME_CODE = -2;
int time_code_at(const char* p);

// The two characters of a code as a signed decimal (blanks skipped, then a
// sign, then digits), low 8 bits.
std::uint8_t time_code_value(const char code[2]);

// Matches `report` against `time_template`. A literal that fails sends the
// template back to its start; the report character that failed is not
// compared again. Codes read survive such restarts.
TemplateMatch match_time_template(const char* time_template, const char* report);

// The first stage: matches the report, sets the clock when all four codes
// were read, and starts the summary with the stamp. A bad code or a report
// that does not hold the template ends the call.
void apply_time_template();

}  // namespace ringsec
