// The time template: where the report carries the month, day, hour and
// minute of the call. Literal characters match themselves; "@1" to "@4"
// stand for two report characters each (month, day, hour, minute).
#pragma once

#include <cstdint>

namespace ringsec {

enum TimeCode { MONTH = 0, DAY = 1, HOUR = 2, MINUTE = 3 };

struct TemplateMatch {
  enum Outcome { Matched, CodeError, TemplateError } outcome = Matched;
  bool read[4] = {false, false, false, false};
  std::uint8_t value[4] = {0, 0, 0, 0};
  bool all_read() const { return read[0] && read[1] && read[2] && read[3]; }
};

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
