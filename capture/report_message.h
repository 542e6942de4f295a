// The phone log's report line, built for the configuration that will read
// it back: from the fields an answering program hands over (mgetty's
// cnd-program arguments), or from the modem's caller-ID message itself.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"

namespace ringsec::capture {

// Longer, and the line would be read as two pieces, the last of them empty.
inline constexpr std::size_t REPORT_MAX = 126;

// The caller-ID fields of one call, as handed over.
struct CallFields {
  std::string number;  // digits, "P" (private), "O" (out of area), "none"
  std::string name;
  std::optional<std::string> date;  // MMDD, when the modem sent it
  std::optional<std::string> time;  // HHMM
};

// The date and time of the call, two digits each.
struct CallTime {
  int month, day, hour, minute;
};

// What the report says of the call, in ringsec's terms.
enum class NumberKind { Number, Blocked, Unavailable };

// A field from outside without the bytes that would break the line or
// mark it: control bytes, DEL, byte 255 (the line break) and DBh (the
// annotation mark).
std::string without_unsafe_bytes(std::string_view text);

// Whether a CALL_DATE is a month and day (MMDD) of the calendar, 29
// February included (the year is not sent), and a CALL_TIME an hour and
// minute (HHMM) of a day.
bool valid_call_date(std::string_view date);
bool valid_call_time(std::string_view time);

// The call's time from CALL_DATE and CALL_TIME when both are valid, else
// `now`: the stamp is one moment, the modem's or the clock's.
CallTime call_time_of(const CallFields& fields, const CallTime& now);

// The time template with its codes @1 to @4 filled in; anything else,
// other "@" codes included, as it stands.
std::string fill_time_template(const char* time_template, const CallTime& when);

// Blocked for "P" and every number without digits that begins with it
// (PRIVATE, PRIVACY); unavailable for every other number without digits.
NumberKind number_kind(std::string_view number);

// The report of a call handed over by the answering program: the time
// template filled in, the name after the name string, the call-block or
// out-of-area string for a number that was not sent, the long-distance
// string for a number of more than ten digits, and the number's digits
// last, where ringsec reads them; the pieces joined by byte 255. A name
// that would change what ringsec makes of the report is left out, and the
// line is kept within REPORT_MAX bytes by shortening the name.
struct BuiltReport {
  std::string line;
  bool name_left_out = false;  // the name would have changed the outcome
  bool cut = false;            // more than the name had to go
};
BuiltReport build_fields_report(const ConfigRecord& config, const CallFields& fields,
                                const CallTime& now);

// One call's caller-ID message, read as the modem sent it: empty lines and
// RINGs before it are passed over; it ends at an empty line, a RING or the
// end. At most `max_bytes` of the message itself are read; what is passed
// over does not count, so that a long run of RINGs does not cut the
// message off (the time limit of the input bounds that).
std::vector<std::string> read_message_lines(std::istream& in, std::size_t max_bytes = 4096);

// The message's lines, made safe, joined by byte 255; a name that would
// change what ringsec makes of the report is taken out, and the line is
// kept within REPORT_MAX bytes by shortening the name first.
BuiltReport build_lines_report(const ConfigRecord& config, const std::vector<std::string>& lines);

}  // namespace ringsec::capture
