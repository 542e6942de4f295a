/*
 * Builds user-file records for five BBS types from tables that give each field's offset, room and
 * content. user_file_format picks the layout, and user_record fills a record with a byte pattern,
 * lays the fields over it and checks that they join up to read_size. A text is stored as a length
 * byte and characters, with an older value left behind it, so a reader that ignores the length
 * gets wrong data.
 */
#include "tests/support/user_records.h"

#include <gtest/gtest.h>

namespace ringsec::testing {
namespace {

// Between the fields RINGSEC reads lie the BBS's own: texts, and numbers
// stored as bytes.
const RecordField REMOTE_ACCESS[] = {
    {0, 36, Holds::UserName},
    {36, 26, Holds::OtherText, "OTTAWA, ONTARIO"},
    {62, 51, Holds::OtherText, ""},
    {113, 51, Holds::OtherText, "12 MAIN STREET"},
    {164, 51, Holds::OtherText, "APT 4"},
    {215, 51, Holds::OtherText, "K1A 0B1"},
    {266, 36, Holds::Alias},
    {302, 81, Holds::OtherText, "PLAYS THE DOORS"},
    {383, 4, Holds::Binary, "\x9A\x3C\x11\xE7"},
    {387, 16, Holds::FirstPhone},
    {403, 16, Holds::SecondPhone},
    {419, 6, Holds::LastCallTime},
    {425, 9, Holds::LastCallDate},
};

// The second phone comes before the first here, so fields must be looked up by what they hold and
// not by their order.
const RecordField TELEGARD_299[] = {
    {0, 37, Holds::Alias},
    {37, 37, Holds::UserName},
    {74, 21, Holds::OtherText, "TROUT"},
    {95, 31, Holds::OtherText, "12 MAIN STREET"},
    {126, 21, Holds::OtherText, "OTTAWA, ON"},
    {147, 21, Holds::SecondPhone},
    {168, 21, Holds::FirstPhone},
};

const RecordField TELEGARD_27[] = {
    {0, 37, Holds::Alias},
    {37, 37, Holds::UserName},
    {74, 21, Holds::OtherText, "TROUT"},
    {95, 31, Holds::OtherText, "12 MAIN STREET"},
    {126, 21, Holds::OtherText, "OTTAWA, ON"},
    {147, 13, Holds::FirstPhone},
};

// Revelations and Renegade begin alike; Renegade's phone length byte may
// reach 16 although only 12 characters of the field are read.
const RecordField SHORT_RECORD[] = {
    {0, 37, Holds::Alias},
    {37, 37, Holds::UserName},
    {74, 21, Holds::OtherText, "TROUT"},
    {95, 13, Holds::FirstPhone},
};

// Takes the size from the array type, so it cannot go stale when a table gains a row. A plain
// pointer would not compile.
template <std::size_t N>
constexpr std::size_t count(const RecordField (&)[N]) {
  return N;
}

// The rows must stay in the order of their type numbers, because user_file_format uses the number
// as the index.
const UserFileFormat FORMATS[] = {
    {0, "USERS.BBS", 1016, 434, 15, REMOTE_ACCESS, count(REMOTE_ACCESS)},
    {1, "USERS.DAT", 694, 189, 20, TELEGARD_299, count(TELEGARD_299)},
    {2, "USER.LST", 2089, 160, 12, TELEGARD_27, count(TELEGARD_27)},
    {3, "USER.LST", 748, 108, 12, SHORT_RECORD, count(SHORT_RECORD)},
    {4, "USERS.DAT", 1567, 108, 16, SHORT_RECORD, count(SHORT_RECORD)},
};

// What a field held before its present, shorter value. A phone field held
// the caller's number, so that a comparison that reads past the length
// byte finds it.
const std::string OLDER_TEXT =
    "AN OLDER, LONGER VALUE THAT THE BBS LEFT IN THIS FIELD WHEN IT WROTE A SHORTER ONE OVER IT";
const std::string OLDER_PHONE = std::string(CALLER_NUMBER) + "-4567-8901";

// The room includes the length byte, so a room of 13 holds at most 12 characters, and a longer
// text would run into the next field. "TROUT" at 74 with room 21 puts 5 in byte 74 and the text in
// 75 to 79. Bytes 80 to 94 keep the older value from its sixth character on.
void put_text(std::string& record, const RecordField& field, const std::string& text,
              const std::string& older) {
  const std::size_t at = static_cast<std::size_t>(field.at);
  for (std::size_t i = 1; i < static_cast<std::size_t>(field.room); ++i) {
    // An older value shorter than the field is filled up with blanks.
    record[at + i] = i - 1 < older.size() ? older[i - 1] : ' ';
  }
  record[at] = static_cast<char>(text.size());
  record.replace(at + 1, text.size(), text);
}

}  // namespace

const UserFileFormat& user_file_format(unsigned bbs_type) {
  // The type must be 0 to 4, as there is no range check.
  return FORMATS[bbs_type];
}

int UserFileFormat::offset_of(Holds what) const {
  for (std::size_t i = 0; i < field_count; ++i) {
    if (fields[i].holds == what) return fields[i].at;
  }
  // A layout with one phone answers with that phone for the second as well. The call goes one
  // level deep, since asking for the first phone cannot come back here. Other absent fields give
  // -1.
  return what == Holds::SecondPhone ? offset_of(Holds::FirstPhone) : -1;
}

bool UserFileFormat::has_two_phones() const {
  // Equal offsets mean that offset_of fell back to the first phone.
  return offset_of(Holds::SecondPhone) != offset_of(Holds::FirstPhone);
}

bool UserFileFormat::has_last_call() const {
  return offset_of(Holds::LastCallDate) >= 0;
}

std::string user_record(const UserFileFormat& format, const UserEntry& entry) {
  std::string record(format.record_size, '\0');
  for (std::size_t i = 0; i < record.size(); ++i) {
    // Bytes outside the fields get a varying pattern (41, 114, 187 and so on) instead of zeros, so
    // a read at a wrong offset does not look like an empty field.
    record[i] = static_cast<char>((i * 73 + 41) & 0xFF);
  }
  int next = 0;
  for (std::size_t f = 0; f < format.field_count; ++f) {
    const RecordField& field = format.fields[f];
    // Each field must begin where the last one ended, as in 36 + 26 = 62. A mistake in a table is
    // reported here, but the record is still built.
    EXPECT_EQ(field.at, next) << "a gap or an overlap before offset " << field.at;
    next = field.at + field.room;
    switch (field.holds) {
      case Holds::UserName:
        put_text(record, field, entry.name, OLDER_TEXT);
        break;
      case Holds::Alias:
        put_text(record, field, entry.alias, OLDER_TEXT);
        break;
      case Holds::FirstPhone:
        put_text(record, field, entry.first_phone, OLDER_PHONE);
        break;
      case Holds::SecondPhone:
        put_text(record, field, entry.second_phone, OLDER_PHONE);
        break;
      case Holds::LastCallDate:
        put_text(record, field, entry.date, OLDER_TEXT);
        break;
      case Holds::LastCallTime:
        put_text(record, field, entry.time, OLDER_TEXT);
        break;
      case Holds::OtherText:
        put_text(record, field, field.value, OLDER_TEXT);
        break;
      case Holds::Binary:
        // Binary data has no length byte. Its size is the room, so zero bytes inside are copied,
        // and the value must supply that many bytes.
        record.replace(static_cast<std::size_t>(field.at), static_cast<std::size_t>(field.room),
                       field.value, static_cast<std::size_t>(field.room));
        break;
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(next), format.read_size);
  // Replaces only the length byte and leaves the alias text in place, so a test can store a length
  // that does not match it. This must follow the loop, which writes the true length. A negative
  // value keeps that one.
  if (entry.alias_length >= 0) {
    record[static_cast<std::size_t>(format.offset_of(Holds::Alias))] =
        static_cast<char>(entry.alias_length);
  }
  return record;
}

}  // namespace ringsec::testing
