// What the stages before the countdown find: the time template's match,
// the classification of the call and its number, the lockout entry that
// applies, the user records and the former users that hold the caller's
// number. The stages make them; the stage observer hears them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ringsec {

// The stages before the countdown, in the order the run takes them.
enum class ScreeningStage { TimeTemplate, Classification, LockoutList, UserFile, FormerUsers };

// Where a time template found the month, day, hour and minute in a report.
enum TimeCode { MONTH = 0, DAY = 1, HOUR = 2, MINUTE = 3 };
struct TemplateMatch {
  enum Outcome { Matched, CodeError, TemplateError } outcome = Matched;
  bool read[4] = {false, false, false, false};
  std::uint8_t value[4] = {0, 0, 0, 0};
  bool all_read() const { return read[0] && read[1] && read[2] && read[3]; }
};

// What the search strings of a configuration make of a report.
enum class CallKind { CallBlock, OutOfArea, Number };
struct CallClass {
  CallKind kind;
  bool long_distance;
};

// The first entry of the lockout list that applies to a number.
struct LockoutMatch {
  bool found = false;
  unsigned line_number = 0;   // file line, from 1
  bool continuation = false;  // the entry is the rest of a longer line
  std::size_t offset = 0;     // bytes of the line before the entry
  bool warning = false;
  std::string code;
  std::string pattern;  // as compared, its line feed included when it has one
  // None applied, and the list ended in a line without a line feed, which
  // is never examined.
  bool unterminated_end = false;
};

// The fields of a user record, in the order they are converted.
enum class UserField { None, FirstPhone, SecondPhone, UserName, Alias, LastCallTime, LastCallDate };

// What one user record holds for the caller. Text pointers point into the
// record buffer and are valid for the fields converted before `corrupt`.
struct UserRecordView {
  bool matched = false;
  // The first field found corrupt, or None. Fields after it are left as
  // they were; its length byte is still in place.
  UserField corrupt = UserField::None;
  std::uint8_t corrupt_length = 0;
  std::uint8_t corrupt_limit = 0;
  std::size_t corrupt_at = 0;  // offset of the corrupt field in the record
  const char* user_name = nullptr;
  const char* alias = nullptr;  // set whether or not it equals the name
  const char* last_call_date = nullptr;
  const char* last_call_time = nullptr;
};

// The fields of a selected former-user line; they point into the line buffer.
struct FormerUserFields {
  const char* user_name;
  const char* alias;
  const char* last_call;
};

}  // namespace ringsec
