// The user files of the five BBS programs, typed here from their formats
// rather than taken from the system's layout table, so that a wrong offset,
// size or limit in that table fails a test. A record is built whole, as its
// BBS writes it: every field at its offset, the BBS's own fields between
// them, what an older and longer value left after the text of a field, and
// binary data in the part of the record that RINGSEC does not read.
#pragma once

#include <cstddef>
#include <string>

namespace ringsec::testing {

// What a field of a record holds.
enum class Holds {
  UserName,
  Alias,
  FirstPhone,
  SecondPhone,
  LastCallDate,
  LastCallTime,
  OtherText,  // a text of the BBS's own: `value` is its text
  Binary,     // numbers of the BBS's own: `value` is its bytes
};

struct RecordField {
  int at;    // offset in the record
  int room;  // bytes of the field, its length byte included
  Holds holds;
  const char* value = "";
};

struct UserFileFormat {
  unsigned bbs_type;
  const char* file_name;  // in the user-files directory
  std::size_t record_size;
  std::size_t read_size;
  unsigned phone_limit;
  const RecordField* fields;  // in offset order, covering the bytes read
  std::size_t field_count;

  // The offset of the field that holds `what`; a format with one phone
  // field gives it for both phones. -1 when the format has no such field.
  int offset_of(Holds what) const;
  bool has_two_phones() const;
  bool has_last_call() const;
};

// By BbsType, 0 to 4.
const UserFileFormat& user_file_format(unsigned bbs_type);

inline constexpr char CALLER_NUMBER[] = "613-555-0123";
inline constexpr char OTHER_NUMBER[] = "613-555-9999";

// The values of a user, for the fields RINGSEC reads.
struct UserEntry {
  std::string name = "SOMEONE ELSE";
  std::string alias = "ELSE";
  std::string first_phone = OTHER_NUMBER;
  std::string second_phone = OTHER_NUMBER;  // where the format has two
  std::string date = "12-31-25";
  std::string time = "23:59";
  int alias_length = -1;  // a length byte of its own in place of the text's
};

// One whole record of `format` for `entry`. A text longer than its room is
// written over by the fields after it; its length byte stays.
std::string user_record(const UserFileFormat& format, const UserEntry& entry);

}  // namespace ringsec::testing
