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

// No caller ID at all: no number and no name ("none", mgetty's word for
// nothing, or nothing), no date and no time.
bool brings_nothing(const CallFields& fields);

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

// One call's caller-ID message, as the modem sent it.
struct CallerIdMessage {
  // Its lines, made safe, in the modem's order.
  std::vector<std::string> lines;
  // What its fields say: the number, the name, and the date and time only
  // where the modem sent them.
  CallFields fields;
  // It holds a field this program knows (DATE, TIME, NMBR, NAME and their
  // kin): the report is built from the fields. A message without one (the
  // CID Box's, which has no tags) is kept as its lines.
  bool has_fields = false;
  // No caller ID at all: no number, no name, no date and no time, and
  // nothing else either where there are no fields.
  bool brings_nothing() const;
};

// Reads one call's message: empty lines and RINGs before it are passed
// over; from its first line on, empty lines are passed over and a RING
// ends it, or the end of the input. CR, LF and CR LF each end a line. A
// line is a field when it is a tag (a letter, then letters, digits,
// blanks, "_" or "-"), "=" or ":" with or without blanks, and a value;
// "<NONE>" is no value, a tag of no meaning here is passed over, and of
// each meaning the first field with a value counts; a line of digits
// alone is the number where no number field holds one. At most `max_bytes` are read from
// the message's first line on; what is passed over before it does not
// count, so that a long run of RINGs does not cut the message off (the
// time limit of the input bounds that).
CallerIdMessage read_caller_id_message(std::istream& in, std::size_t max_bytes = 4096);

// The report of a message: from its fields as build_fields_report builds
// it (the number last, where ringsec reads it), or, for a message without
// fields, from its lines as build_lines_report joins them.
BuiltReport build_message_report(const ConfigRecord& config, const CallerIdMessage& message,
                                 const CallTime& now);

// The lines of a message without fields, made safe, joined by byte 255; a
// name that would change what ringsec makes of the report is taken out,
// and the line is kept within REPORT_MAX bytes by shortening the name
// first.
BuiltReport build_lines_report(const ConfigRecord& config, const std::vector<std::string>& lines);

// The report of a call that brought no caller ID at all: out of area, at
// the clock's time, with NO_CALLER_ID_NAME as its name where the
// configuration has a name string (ringsec never shows the name of an
// out-of-area call), so that the phone log says what became of it.
inline constexpr char NO_CALLER_ID_NAME[] = "NO CALLER ID";
BuiltReport build_no_caller_id_report(const ConfigRecord& config, const CallTime& now);

// Whether `previous`, a report of the phone log, is the one that
// build_no_caller_id_report gives at some time: a run of calls without
// caller ID has begun. (Without a name string it cannot be told from an
// out-of-area call without a name whose modem sent the date and time.)
bool looks_like_no_caller_id(const ConfigRecord& config, const std::string& previous);

}  // namespace ringsec::capture
