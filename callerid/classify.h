// Classifying the call from the report: call block, out of area, the
// caller's number, long distance, and the name sent with the number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/config_record.h"
#include "run/stage_findings.h"

namespace ringsec {

// What the search strings of a configuration make of a report, tested in
// the stage's order: call block first, then out of area; every search is a
// case-sensitive substring search, and an empty string occurs in every
// report.
CallClass classify_report(const char* report, const ConfigRecord& record);

// Fills `number` (AAA-EEE-NNNN) right to left from the digits at the end
// of `report`; a report ending in "L" (the CID Box's long-distance mark
// "\xFF\xFFL") is read from three characters before it. Extra digits
// further left are ignored; positions the report does not reach keep what
// they held.
void fill_caller_number(const char* report, char* number);

// The owner text that follows `name_string` in `report`, up to the next
// byte 255 or the end; false when the name string does not occur or the
// name is a private one. `owner` has room for a whole report line.
bool find_phone_owner(const char* report, const char* name_string, char* owner,
                      std::size_t owner_size);

// The security code shown to an out-of-area caller, from four draws of a
// generator seeded with the low 16 bits of the calendar time.
struct SecurityCode {
  char first_letter;   // from the fourth draw
  char second_letter;  // from the third draw
  int first_number;    // from the second draw
  int second_number;   // from the first draw
};
SecurityCode make_security_code(std::uint32_t calendar_seconds);
// The code made from four draws of 0 to 32767, given in the order drawn.
SecurityCode security_code_from_draws(const std::int32_t (&draws)[4]);

// The second stage. Returns true for an out-of-area call; ends the call on
// a call block and on an incomplete number.
bool classify_call();

}  // namespace ringsec
