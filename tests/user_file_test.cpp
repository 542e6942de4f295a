/*
 * Builds user files in a test installation, runs search_user_file over them and compares what
 * reaches the caller's terminal, the call summary, the sysop's console and the system log. A
 * search takes its input from run state, so config.bbs_type is set first, then the layout is
 * selected and the caller number copied in. One fixture repeats its cases for BBS types 0 to 4,
 * the other lets a test choose the type. A corrupt record ends the call, so those cases run inside
 * run_to_exit and expect 1.
 */
#include "records/user_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/user_file_layout.h"
#include "run/run_state.h"
#include "tests/support/installation.h"
#include "tests/support/user_records.h"

namespace ringsec {
namespace {

using testing::CALLER_NUMBER;
using testing::Installation;
using testing::user_file_format;
using testing::user_record;
using testing::UserEntry;
using testing::UserFileFormat;

constexpr const char* NUMBER = CALLER_NUMBER;

// Goes out when the search starts and again after each account shown, which is why account_block
// ends with it.
std::string searching() {
  return "\x1B[0;1mSearching...";
}

// The carriage return and the blanks overwrite the Searching... text still standing on the line.
// An empty alias or last_call stands for a line that must not appear at all.
std::string account_block(const std::string& name, const std::string& alias,
                          const std::string& last_call) {
  std::string out =
      "\r                 \n\x1B[34m                USER NAME\x1B[0;35m: \x1B[1;37m" + name + "\n";
  if (!alias.empty())
    out += "\x1B[34m                    ALIAS\x1B[0;35m: \x1B[1;37m" + alias + "\n";
  if (!last_call.empty()) {
    out += "\x1B[34m                LAST CALL\x1B[0;35m: \x1B[1;37m" + last_call + "\n";
  }
  return out + searching();
}

// The caller gets this text alone; the record number and the offending length go to the summary.
const std::string CORRUPT_MESSAGE =
    "\n\a\xFE ERROR: User File is corrupt! Please try calling back later when the problem\n"
    "         has been corrected!\n";

TEST(UserFileLayouts, EveryFieldFitsTheRecordBuffer) {
  for (unsigned type = 0; type <= 4; ++type) {
    SCOPED_TRACE(type);
    const UserFileLayout* layout = user_file_layout_of(type);
    ASSERT_NE(layout, nullptr);
    EXPECT_LE(layout->read_size, LARGEST_READ_SIZE);
    // Records lie record_size bytes apart, so a longer read would take in bytes of the next
    // record.
    EXPECT_LE(layout->read_size, layout->record_size);
    // A field at its limit reads up to offset + limit and writes its string
    // end there: both inside the read bytes or the zeros after them.
    auto fits = [&](int at, unsigned limit) {
      // The sum is the index of the last byte touched, so it must itself lie inside the buffer: a
      // length byte at 95 with a limit of 12 reaches index 107.
      EXPECT_LT(at + limit, layout->read_size + RECORD_PADDING);
    };
    fits(layout->user_name_at, USER_NAME_LIMIT);
    fits(layout->alias_at, ALIAS_LIMIT);
    fits(layout->first_phone_at, layout->phone_limit);
    fits(layout->second_phone_at, layout->phone_limit);
    // NO_FIELD marks a missing field and is no offset, so adding a limit to it would prove
    // nothing. The time is taken to be present whenever the date is.
    if (layout->last_call_date_at != NO_FIELD) {
      fits(layout->last_call_date_at, LAST_CALL_DATE_LIMIT);
      fits(layout->last_call_time_at, LAST_CALL_TIME_LIMIT);
    }
  }
  EXPECT_EQ(user_file_layout_of(5), nullptr);
}

// The length byte comes first; conversion moves the text down over it and ends it with a zero, so
// {3, 'a', 'b', 'c'} becomes "abc". The Z bytes would show up in the result if that zero were
// missing or misplaced.
TEST(CountedString, ConvertsInPlaceUpToTheLimit) {
  std::uint8_t field[] = {3, 'a', 'b', 'c', 'Z', 'Z'};
  EXPECT_TRUE(convert_counted_string(field, 3));
  EXPECT_STREQ(reinterpret_cast<char*>(field), "abc");
  std::uint8_t empty[] = {0, 'Z'};
  EXPECT_TRUE(convert_counted_string(empty, 3));
  EXPECT_STREQ(reinterpret_cast<char*>(empty), "");
  std::uint8_t too_long[] = {4, 'a', 'b', 'c', 'd', 'Z'};
  EXPECT_FALSE(convert_counted_string(too_long, 3));
  // A refused field keeps its length byte, so the length can still be reported.
  EXPECT_EQ(too_long[0], 4);
}

// The fixtures come from the formats typed in tests/support, never from the
// system's layout table, so that a wrong offset, size, limit or file name
// there makes a test fail.
class UserFileSearch : public Installation, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    Installation::SetUp();
    config = local_config();
    // Must come before select_user_file_layout, which takes no argument and goes by the configured
    // type.
    config.bbs_type = static_cast<std::uint8_t>(GetParam());
    select_user_file_layout();
    std::strcpy(caller_number, NUMBER);
  }

  const UserFileFormat& format() const { return user_file_format(GetParam()); }
  bool two_phones() const { return format().has_two_phones(); }
  bool last_call() const { return format().has_last_call(); }
  // Type 0 numbers its records from 0 in reports, the other types from 1: the third record, index
  // 2, is reported as 2 or as 3.
  int record_number(int index) const { return GetParam() == 0 ? index : index + 1; }
  std::string file_name() const { return std::string("USERS/") + format().file_name; }

  // A cut_last_to above 0 keeps that many bytes of the last record and leaves those before it
  // whole; 0 means no cut. With two records of size R the file becomes R + cut_last_to bytes long.
  // A cut needs at least one entry.
  void write_records(const std::vector<UserEntry>& entries, std::size_t cut_last_to = 0) {
    std::string bytes;
    for (const UserEntry& entry : entries) bytes += user_record(format(), entry);
    if (cut_last_to != 0) bytes.resize(bytes.size() - format().record_size + cut_last_to);
    write_file(file_name(), bytes);
  }

  std::string caller_saw() const { return machine_->stdout_bytes(); }
};

TEST_P(UserFileSearch, ShowsEveryMatchingRecordInFileOrder) {
  UserEntry first;
  first.name = "ALICE SMITH";
  first.alias = "ALI";
  first.first_phone = NUMBER;
  first.date = "01-02-26";
  first.time = "08:15";
  // The number goes into the second phone field where the format has one, so both fields are shown
  // to be searched. Date and time keep the defaults of UserEntry, 12-31-25 and 23:59.
  UserEntry second;
  second.name = "BOB JONES";
  second.alias = "BOB JONES";  // equal to the name: no ALIAS line
  (two_phones() ? second.second_phone : second.first_phone) = NUMBER;
  // The default entries at both ends must not match, and the second match proves that the first
  // does not stop the search.
  write_records({UserEntry{}, first, second, UserEntry{}});

  search_user_file();
  EXPECT_TRUE(account_found);
  EXPECT_EQ(caller_saw(),
            searching() +
                account_block("ALICE SMITH", "ALI", last_call() ? "01-02-26 at 08:15" : "") +
                account_block("BOB JONES", "", last_call() ? "12-31-25 at 23:59" : ""));
  // Each account adds a blank and the name, then the alias in parentheses unless it equals the
  // name.
  EXPECT_STREQ(call_summary.text(), " ALICE SMITH (ALI) BOB JONES");
}

// A record's control bytes (a title-setting sequence, a lone CR, DEL)
// reach neither the caller's terminal nor the summary: each is a blank.
TEST_P(UserFileSearch, ControlBytesOfAShownRecordAreBlanks) {
  UserEntry entry;
  entry.name = "EVIL\x1B]0;OWNED\x07";
  entry.alias = "A\rB\x7F";
  entry.first_phone = NUMBER;
  entry.date = "01-02-26";
  // The literal is split because a hex escape takes in every hex digit after it: unsplit, the 15
  // would become part of the escape.
  entry.time =
      "08\x1B"
      "15";
  write_records({entry});

  search_user_file();
  EXPECT_TRUE(account_found);
  EXPECT_EQ(caller_saw(), searching() + account_block("EVIL ]0;OWNED ", "A B ",
                                                      last_call() ? "01-02-26 at 08 15" : ""));
  // Bytes are replaced one for one, so the BEL that ended the name leaves a blank, and a second
  // blank comes before the parenthesis.
  EXPECT_STREQ(call_summary.text(), " EVIL ]0;OWNED  (A B )");
}

// The comparison is on the exact text: missing or different separators, a leading 1, an empty
// field and a number one digit short all fail to match.
TEST_P(UserFileSearch, NumberInAnotherFormNeverMatches) {
  // Every form within the smallest phone limit, 12.
  std::vector<UserEntry> entries(6);
  entries[0].first_phone = "6135550123";
  entries[1].first_phone = "(613)5550123";
  entries[2].first_phone = "16135550123";
  entries[3].first_phone = "";
  entries[4].first_phone = "613-555-012";
  entries[5].first_phone = "613 555 0123";
  write_records(entries);
  search_user_file();
  EXPECT_FALSE(account_found);
  EXPECT_EQ(caller_saw(), searching());
}

// The length reported is the one stored in the record: with a limit of 12 the summary ends in
// REPORT#13/12. The second record sits exactly at the limit and must be passed without complaint,
// or the record number would be one lower.
TEST_P(UserFileSearch, PhoneLengthAboveTheLimitInRecordThreeEndsTheCall) {
  const unsigned limit = format().phone_limit;
  std::vector<UserEntry> entries(3);
  entries[1].first_phone = std::string(limit, '9');  // at the limit: accepted
  entries[2].first_phone = std::string(limit + 1, '9');
  write_records(entries);

  EXPECT_EQ(run_to_exit([] { search_user_file(); }), 1);
  EXPECT_EQ(caller_saw(), searching() + CORRUPT_MESSAGE);
  EXPECT_EQ(std::string(call_summary.text()),
            "USERFILE PROBLEM! RECORD# " + std::to_string(record_number(2)) + "  REPORT#" +
                std::to_string(limit + 1) + "/" + std::to_string(limit));
  EXPECT_TRUE(error_flag);
}

TEST_P(UserFileSearch, CorruptNameAfterAMatchKeepsTheMatchShown) {
  UserEntry good;
  good.name = "ALICE";
  good.alias = "ALI";
  good.first_phone = NUMBER;
  // The bad record keeps the matching number, so the search gets past its phone field and reaches
  // the name.
  UserEntry bad = good;
  bad.name = std::string(37, 'N');
  write_records({good, bad});

  EXPECT_EQ(run_to_exit([] { search_user_file(); }), 1);
  // Nothing of the second account appears, because its name is converted before the first line of
  // its block is written.
  EXPECT_EQ(caller_saw(),
            searching() + account_block("ALICE", "ALI", last_call() ? "12-31-25 at 23:59" : "") +
                CORRUPT_MESSAGE);
  // The problem text is appended to the summary with no separator, hence "(ALI)USERFILE".
  EXPECT_EQ(std::string(call_summary.text()), " ALICE (ALI)USERFILE PROBLEM! RECORD# " +
                                                  std::to_string(record_number(1)) +
                                                  "  REPORT#37/36");
}

// The name is already on the screen and in the summary when the alias is converted, so both keep
// it and the block stops after its first line.
TEST_P(UserFileSearch, CorruptAliasComesAfterTheUserName) {
  UserEntry bad;
  bad.name = "ALICE";
  bad.alias_length = 37;
  bad.first_phone = NUMBER;
  write_records({bad});

  EXPECT_EQ(run_to_exit([] { search_user_file(); }), 1);
  EXPECT_EQ(caller_saw(), searching() +
                              "\r                 \n\x1B[34m                USER NAME\x1B[0;35m: "
                              "\x1B[1;37mALICE\n" +
                              CORRUPT_MESSAGE);
  EXPECT_EQ(
      std::string(call_summary.text()),
      " ALICEUSERFILE PROBLEM! RECORD# " + std::to_string(record_number(0)) + "  REPORT#37/36");
}

// With every length too long, the limit in the report tells which field was converted first. Both
// phone fields share one limit, so telling the first from the second is left to
// TheFirstPhoneFieldIsConvertedBeforeTheSecond.
TEST_P(UserFileSearch, EveryLengthByte255IsReportedAtTheFirstPhone) {
  write_file(file_name(), std::string(format().record_size, '\xFF'));
  EXPECT_EQ(run_to_exit([] { search_user_file(); }), 1);
  EXPECT_EQ(std::string(call_summary.text()),
            "USERFILE PROBLEM! RECORD# " + std::to_string(record_number(0)) + "  REPORT#255/" +
                std::to_string(format().phone_limit));
}

// The record holds the caller's number, so examining it despite the missing byte would show as a
// match.
TEST_P(UserFileSearch, FileShorterThanOneReadSizeExaminesNothing) {
  UserEntry match;
  match.first_phone = NUMBER;
  write_records({match}, format().read_size - 1);
  search_user_file();
  EXPECT_FALSE(account_found);
  EXPECT_EQ(caller_saw(), searching());
  EXPECT_STREQ(call_summary.text(), "");
}

// A last record needs only read_size bytes, not record_size: exactly that many are examined, one
// byte fewer are not.
TEST_P(UserFileSearch, LastRecordCountsWhenItsReadSizeIsPresent) {
  UserEntry match;
  match.name = "CAROL";
  match.alias = "";
  match.first_phone = NUMBER;
  write_records({UserEntry{}, match}, format().read_size);
  search_user_file();
  // An empty alias still gives "()" here, unlike one equal to the name, which is left out.
  EXPECT_STREQ(call_summary.text(), " CAROL ()");

  // The summary accumulates, so it is emptied to show that the second search adds nothing.
  call_summary.clear();
  write_records({UserEntry{}, match}, format().read_size - 1);
  search_user_file();
  EXPECT_STREQ(call_summary.text(), "");
}

// No file is written beforehand. The console and the log both name the path in DOS form, but only
// the log adds the reason in brackets.
TEST_P(UserFileSearch, MissingFileIsToldTheSysopOnly) {
  search_user_file();
  EXPECT_FALSE(account_found);
  EXPECT_EQ(caller_saw(), searching());
  EXPECT_EQ(machine_->console_bytes(), "\a\xFE ERROR: Couldn't find userfile at \"USERS\\" +
                                           std::string(format().file_name) + "\"!\r\n");
  EXPECT_EQ(machine_->system_log_lines(),
            std::vector<std::string>{"ERROR: Couldn't find userfile at \"USERS\\" +
                                     std::string(format().file_name) + "\"! [not found]"});
}

// The values are BBS types passed to user_file_format; a new type has to be added here and to the
// loop in EveryFieldFitsTheRecordBuffer.
INSTANTIATE_TEST_SUITE_P(AllBbsTypes, UserFileSearch, ::testing::Values(0u, 1u, 2u, 3u, 4u));

// Nothing is configured until a test calls use_type, and tests that reset the run state call it
// again afterwards.
class UserFileOfType : public Installation {
 protected:
  void use_type(unsigned type) {
    config = local_config();
    config.bbs_type = static_cast<std::uint8_t>(type);
    select_user_file_layout();
    std::strcpy(caller_number, NUMBER);
  }
};

// Lengths 13 to 16 are accepted but count as 12. The 16 bytes written hold the number followed by
// "4567", so reading even one byte past 107 would spoil the match.
TEST_F(UserFileOfType, Type4PhoneLengthsOf13To16ReadTwelveCharacters) {
  use_type(4);
  for (unsigned length = 12; length <= 16; ++length) {
    SCOPED_TRACE(length);
    std::string record = user_record(user_file_format(4), UserEntry{});
    record[95] = static_cast<char>(length);
    // Bytes 96 to 107 are read; those after them never are.
    record.replace(96, 16, std::string(NUMBER) + "4567");
    write_file("USERS/USERS.DAT", record);
    // Each length starts from fresh run state, so a match left by the previous one cannot pass for
    // its own.
    reset_run_state();
    use_type(4);
    search_user_file();
    EXPECT_TRUE(account_found);
    // These are the default name and alias of UserEntry.
    EXPECT_STREQ(call_summary.text(), " SOMEONE ELSE (ELSE)");
  }
}

// Both phones are too long by different amounts, so the length reported tells which came first:
// with a limit of 12 it must be 13, not 17.
TEST_F(UserFileOfType, TheFirstPhoneFieldIsConvertedBeforeTheSecond) {
  for (unsigned type : {0u, 1u}) {
    SCOPED_TRACE(type);
    reset_run_state();
    use_type(type);
    const unsigned limit = user_file_format(type).phone_limit;
    UserEntry bad;
    bad.first_phone = std::string(limit + 1, '1');
    bad.second_phone = std::string(limit + 5, '2');
    write_file(std::string("USERS/") + user_file_format(type).file_name,
               user_record(user_file_format(type), bad));
    EXPECT_EQ(run_to_exit([] { search_user_file(); }), 1);
    EXPECT_EQ(std::string(call_summary.text()),
              std::string("USERFILE PROBLEM! RECORD# ") + (type == 0 ? "0" : "1") + "  REPORT#" +
                  std::to_string(limit + 1) + "/" + std::to_string(limit));
  }
}

TEST_F(UserFileOfType, UnknownBbsTypeIsTreatedAsAMissingFile) {
  use_type(5);
  search_user_file();
  EXPECT_FALSE(account_found);
  EXPECT_EQ(machine_->stdout_bytes(), searching());
  EXPECT_EQ(machine_->console_bytes(),
            "\a\xFE ERROR: Couldn't find userfile: unknown BBS type 5!\r\n");
  EXPECT_EQ(machine_->system_log_lines(),
            std::vector<std::string>{"ERROR: Couldn't find userfile: unknown BBS type 5!"});
  // An unknown type has no file name to try, so the search must give up before opening anything.
  EXPECT_TRUE(machine_->events_of(platform::TestPlatform::Call::OpenFile).empty());
}

TEST_F(UserFileOfType, RecordsAfterIndex32767AreNeverExamined) {
  use_type(3);
  const UserFileFormat& format = user_file_format(3);
  UserEntry last;
  last.name = "LAST";
  last.alias = "LAST";
  last.first_phone = NUMBER;
  UserEntry beyond = last;
  beyond.name = beyond.alias = "BEYOND";
  // A sparse file: the records before are zeros, with empty phone fields.
  make_dir("USERS");
  {
    std::ofstream out(path("USERS/USER.LST"), std::ios::binary);
    // LAST lands at index 32767, the last one examined, and BEYOND at 32768.
    out.seekp(static_cast<std::streamoff>(32767 * format.record_size));
    out << user_record(format, last) << user_record(format, beyond);
  }
  search_user_file();
  // BEYOND holds the same number, so going one record further would add it to the summary.
  EXPECT_STREQ(call_summary.text(), " LAST");
}

}  // namespace
}  // namespace ringsec
