#include "records/user_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/user_file_layout.h"
#include "screening/run_state.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

using testing::Installation;

constexpr char NUMBER[] = "613-555-0123";
constexpr char OTHER[] = "613-555-9999";

// Builds records of a layout: every used field a length byte and its text,
// the rest of the record filler that no field may take.
struct UserSpec {
  std::string name = "SOMEONE ELSE";
  std::string alias = "ELSE";
  std::string first_phone = OTHER;
  std::string second_phone = OTHER;
  std::string date = "12-31-25";
  std::string time = "23:59";
  int alias_length = -1;  // a length byte of its own in place of the text's
};

void put_counted(std::string& record, int at, const std::string& text) {
  record[at] = static_cast<char>(text.size());
  record.replace(at + 1, text.size(), text);
}

std::string user_record(const UserFileLayout& layout, const UserSpec& spec) {
  std::string record(layout.record_size, 'Z');
  put_counted(record, layout.user_name_at, spec.name);
  put_counted(record, layout.alias_at, spec.alias);
  if (layout.second_phone_at != layout.first_phone_at) {
    put_counted(record, layout.second_phone_at, spec.second_phone);
  }
  put_counted(record, layout.first_phone_at, spec.first_phone);
  if (layout.last_call_date_at != NO_FIELD) {
    put_counted(record, layout.last_call_date_at, spec.date);
    put_counted(record, layout.last_call_time_at, spec.time);
  }
  if (spec.alias_length >= 0) record[layout.alias_at] = static_cast<char>(spec.alias_length);
  return record;
}

std::string searching() {
  return "\x1B[0;1mSearching...";
}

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

const std::string CORRUPT_MESSAGE =
    "\n\a\xFE ERROR: User File is corrupt! Please try calling back later when the problem\n"
    "         has been corrected!\n";

TEST(UserFileLayouts, EveryFieldFitsTheRecordBuffer) {
  for (unsigned type = 0; type <= 4; ++type) {
    SCOPED_TRACE(type);
    const UserFileLayout* layout = user_file_layout_of(type);
    ASSERT_NE(layout, nullptr);
    EXPECT_LE(layout->read_size, LARGEST_READ_SIZE);
    EXPECT_LE(layout->read_size, layout->record_size);
    // A field at its limit reads up to offset + limit and writes its string
    // end there: both inside the read bytes or the zeros after them.
    auto fits = [&](int at, unsigned limit) {
      EXPECT_LT(at + limit, layout->read_size + RECORD_PADDING);
    };
    fits(layout->user_name_at, USER_NAME_LIMIT);
    fits(layout->alias_at, ALIAS_LIMIT);
    fits(layout->first_phone_at, layout->phone_limit);
    fits(layout->second_phone_at, layout->phone_limit);
    if (layout->last_call_date_at != NO_FIELD) {
      fits(layout->last_call_date_at, LAST_CALL_DATE_LIMIT);
      fits(layout->last_call_time_at, LAST_CALL_TIME_LIMIT);
    }
  }
  EXPECT_EQ(user_file_layout_of(5), nullptr);
}

TEST(CountedString, ConvertsInPlaceUpToTheLimit) {
  std::uint8_t field[] = {3, 'a', 'b', 'c', 'Z', 'Z'};
  EXPECT_TRUE(convert_counted_string(field, 3));
  EXPECT_STREQ(reinterpret_cast<char*>(field), "abc");
  std::uint8_t empty[] = {0, 'Z'};
  EXPECT_TRUE(convert_counted_string(empty, 3));
  EXPECT_STREQ(reinterpret_cast<char*>(empty), "");
  std::uint8_t too_long[] = {4, 'a', 'b', 'c', 'd', 'Z'};
  EXPECT_FALSE(convert_counted_string(too_long, 3));
  EXPECT_EQ(too_long[0], 4);
}

class UserFileSearch : public Installation, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    Installation::SetUp();
    config = local_config();
    config.bbs_type = static_cast<std::uint8_t>(GetParam());
    select_user_file_layout();
    std::strcpy(caller_number, NUMBER);
  }

  const UserFileLayout& layout() const { return *user_file_layout; }
  bool two_phones() const { return layout().second_phone_at != layout().first_phone_at; }
  bool last_call() const { return layout().last_call_date_at != NO_FIELD; }
  int record_number(int index) const { return GetParam() == 0 ? index : index + 1; }

  std::string file_name() const {
    std::string name = std::string("USERS") + layout().file_name;
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    return name;
  }

  void write_records(const std::vector<UserSpec>& specs, std::size_t cut_last_to = 0) {
    std::string bytes;
    for (const UserSpec& spec : specs) bytes += user_record(layout(), spec);
    if (cut_last_to != 0) bytes.resize(bytes.size() - layout().record_size + cut_last_to);
    write_file(file_name(), bytes);
  }

  std::string caller_saw() const { return machine_->stdout_bytes(); }
};

TEST_P(UserFileSearch, ShowsEveryMatchingRecordInFileOrder) {
  UserSpec first;
  first.name = "ALICE SMITH";
  first.alias = "ALI";
  first.first_phone = NUMBER;
  first.date = "01-02-26";
  first.time = "08:15";
  UserSpec second;
  second.name = "BOB JONES";
  second.alias = "BOB JONES";  // equal to the name: no ALIAS line
  (two_phones() ? second.second_phone : second.first_phone) = NUMBER;
  write_records({UserSpec{}, first, second, UserSpec{}});

  search_user_file();
  EXPECT_TRUE(account_found);
  EXPECT_EQ(caller_saw(),
            searching() +
                account_block("ALICE SMITH", "ALI", last_call() ? "01-02-26 at 08:15" : "") +
                account_block("BOB JONES", "", last_call() ? "12-31-25 at 23:59" : ""));
  EXPECT_STREQ(call_summary.text(), " ALICE SMITH (ALI) BOB JONES");
}

TEST_P(UserFileSearch, NumberInAnotherFormNeverMatches) {
  // Every form within the smallest phone limit, 12.
  std::vector<UserSpec> specs(6);
  specs[0].first_phone = "6135550123";
  specs[1].first_phone = "(613)5550123";
  specs[2].first_phone = "16135550123";
  specs[3].first_phone = "";
  specs[4].first_phone = "613-555-012";
  specs[5].first_phone = "613 555 0123";
  write_records(specs);
  search_user_file();
  EXPECT_FALSE(account_found);
  EXPECT_EQ(caller_saw(), searching());
}

TEST_P(UserFileSearch, PhoneLengthAboveTheLimitInRecordThreeEndsTheCall) {
  const unsigned limit = layout().phone_limit;
  std::vector<UserSpec> specs(3);
  specs[1].first_phone = std::string(limit, '9');  // at the limit: accepted
  specs[2].first_phone = std::string(limit + 1, '9');
  write_records(specs);

  EXPECT_EQ(run_to_exit([] { search_user_file(); }), 1);
  EXPECT_EQ(caller_saw(), searching() + CORRUPT_MESSAGE);
  EXPECT_EQ(std::string(call_summary.text()),
            "USERFILE PROBLEM! RECORD# " + std::to_string(record_number(2)) + "  REPORT#" +
                std::to_string(limit + 1) + "/" + std::to_string(limit));
  EXPECT_TRUE(error_flag);
}

TEST_P(UserFileSearch, CorruptNameAfterAMatchKeepsTheMatchShown) {
  UserSpec good;
  good.name = "ALICE";
  good.alias = "ALI";
  good.first_phone = NUMBER;
  UserSpec bad = good;
  bad.name = std::string(37, 'N');
  write_records({good, bad});

  EXPECT_EQ(run_to_exit([] { search_user_file(); }), 1);
  EXPECT_EQ(caller_saw(),
            searching() + account_block("ALICE", "ALI", last_call() ? "12-31-25 at 23:59" : "") +
                CORRUPT_MESSAGE);
  EXPECT_EQ(std::string(call_summary.text()), " ALICE (ALI)USERFILE PROBLEM! RECORD# " +
                                                  std::to_string(record_number(1)) +
                                                  "  REPORT#37/36");
}

TEST_P(UserFileSearch, CorruptAliasComesAfterTheUserName) {
  UserSpec bad;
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

TEST_P(UserFileSearch, EveryLengthByte255IsReportedAtTheFirstPhone) {
  write_file(file_name(), std::string(layout().record_size, '\xFF'));
  EXPECT_EQ(run_to_exit([] { search_user_file(); }), 1);
  EXPECT_EQ(std::string(call_summary.text()),
            "USERFILE PROBLEM! RECORD# " + std::to_string(record_number(0)) + "  REPORT#255/" +
                std::to_string(layout().phone_limit));
}

TEST_P(UserFileSearch, FileShorterThanOneReadSizeExaminesNothing) {
  UserSpec match;
  match.first_phone = NUMBER;
  write_records({match}, layout().read_size - 1);
  search_user_file();
  EXPECT_FALSE(account_found);
  EXPECT_EQ(caller_saw(), searching());
  EXPECT_STREQ(call_summary.text(), "");
}

TEST_P(UserFileSearch, LastRecordCountsWhenItsReadSizeIsPresent) {
  UserSpec match;
  match.name = "CAROL";
  match.alias = "";
  match.first_phone = NUMBER;
  write_records({UserSpec{}, match}, layout().read_size);
  search_user_file();
  EXPECT_STREQ(call_summary.text(), " CAROL ()");

  call_summary.clear();
  write_records({UserSpec{}, match}, layout().read_size - 1);
  search_user_file();
  EXPECT_STREQ(call_summary.text(), "");
}

TEST_P(UserFileSearch, MissingFileIsToldTheSysopOnly) {
  search_user_file();
  EXPECT_FALSE(account_found);
  EXPECT_EQ(caller_saw(), searching());
  EXPECT_EQ(machine_->console_bytes(), "\a\xFE ERROR: Couldn't find userfile at \"USERS" +
                                           std::string(layout().file_name) + "\"!\r\n");
}

INSTANTIATE_TEST_SUITE_P(AllBbsTypes, UserFileSearch, ::testing::Values(0u, 1u, 2u, 3u, 4u));

class UserFileOfType : public Installation {
 protected:
  void use_type(unsigned type) {
    config = local_config();
    config.bbs_type = static_cast<std::uint8_t>(type);
    select_user_file_layout();
    std::strcpy(caller_number, NUMBER);
  }
};

TEST_F(UserFileOfType, Type4PhoneLengthsOf13To16ReadTwelveCharacters) {
  use_type(4);
  for (unsigned length = 12; length <= 16; ++length) {
    SCOPED_TRACE(length);
    std::string record = user_record(*user_file_layout, UserSpec{});
    record[95] = static_cast<char>(length);
    // Bytes 96 to 107 are read; those after them never are.
    record.replace(96, 16, std::string(NUMBER) + "4567");
    write_file("USERS/USERS.DAT", record);
    reset_run_state();
    use_type(4);
    search_user_file();
    EXPECT_TRUE(account_found);
    EXPECT_STREQ(call_summary.text(), " SOMEONE ELSE (ELSE)");
  }
}

TEST_F(UserFileOfType, UnknownBbsTypeIsTreatedAsAMissingFile) {
  use_type(5);
  search_user_file();
  EXPECT_FALSE(account_found);
  EXPECT_EQ(machine_->stdout_bytes(), searching());
  EXPECT_EQ(machine_->console_bytes(),
            "\a\xFE ERROR: Couldn't find userfile: unknown BBS type 5!\r\n");
  EXPECT_TRUE(machine_->events_of(platform::TestPlatform::Call::OpenFile).empty());
}

TEST_F(UserFileOfType, RecordsAfterIndex32767AreNeverExamined) {
  use_type(3);
  const UserFileLayout& layout = *user_file_layout;
  UserSpec last;
  last.name = "LAST";
  last.alias = "LAST";
  last.first_phone = NUMBER;
  UserSpec beyond = last;
  beyond.name = beyond.alias = "BEYOND";
  // A sparse file: the records before are zeros, with empty phone fields.
  make_dir("USERS");
  {
    std::ofstream out(path("USERS/USER.LST"), std::ios::binary);
    out.seekp(static_cast<std::streamoff>(32767 * layout.record_size));
    out << user_record(layout, last) << user_record(layout, beyond);
  }
  search_user_file();
  EXPECT_STREQ(call_summary.text(), " LAST");
}

}  // namespace
}  // namespace ringsec
