#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "calllog/call_dates.h"
#include "calllog/call_words.h"
#include "calllog/log_calls.h"
#include "calllog/log_files.h"
#include "calllog/log_views.h"
#include "calllog/phone_names.h"
#include "config/config_record.h"
#include "tests/support/posix_fixtures.h"

namespace ringsec::calllog {
namespace {

using ringsec::testing::TempDir;
namespace fs = std::filesystem;

struct YearsCase {
  const char* name;
  std::vector<int> months;  // of the dated calls, in the log's order
  Written written;
  std::vector<int> years;
};

void PrintTo(const YearsCase& c, std::ostream* os) {
  *os << c.name;
}

class CallYearsCount : public ::testing::TestWithParam<YearsCase> {};

// One year less at each point where the months go back, counted back from
// the modification time.
TEST_P(CallYearsCount, CountBackFromTheModificationTime) {
  const YearsCase& c = GetParam();
  CallYears years;
  for (int m : c.months) years.count(stamp_of(static_cast<std::uint8_t>(m), 1, 0, 0));
  years.settle(c.written);
  years.rewind();
  std::vector<int> got;
  for (int m : c.months)
    got.push_back(years.year_of(stamp_of(static_cast<std::uint8_t>(m), 1, 0, 0)));
  EXPECT_EQ(got, c.years);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, CallYearsCount,
    ::testing::Values(
        YearsCase{"OneYear", {3, 3, 7, 12}, {2026, 12}, {2026, 2026, 2026, 2026}},
        YearsCase{"AcrossNewYear", {11, 12, 1, 2}, {2027, 2}, {2026, 2026, 2027, 2027}},
        // Written in January, the last call in December: the year before.
        YearsCase{"LastCallInDecemberWrittenInJanuary", {12, 12}, {2027, 1}, {2026, 2026}},
        YearsCase{
            "ThreeNewYears", {6, 1, 5, 2, 12, 3}, {2030, 3}, {2027, 2028, 2028, 2029, 2029, 2030}}),
    [](const ::testing::TestParamInfo<YearsCase>& param) { return std::string(param.param.name); });

TEST(Calendar, DaysAndWeekdays) {
  EXPECT_EQ(day_number(Day{1970, 1, 1}), 0);
  Day d = day_of_number(day_number(Day{2028, 2, 29}));
  EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 20280229);
  EXPECT_STREQ(weekday_name(day_number(Day{2026, 12, 22})), "Tue");
  Day parsed;
  EXPECT_TRUE(parse_day("2027-01-03", parsed));
  EXPECT_FALSE(parse_day("2027-02-29", parsed));
  EXPECT_FALSE(parse_day("2027-1-3", parsed));
}

// A file with its modification time set, in local time.
void write_log(const fs::path& path, const std::string& bytes, int year, int month, int day) {
  std::ofstream(path, std::ios::binary) << bytes;
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

ConfigRecord zyxel_config() {
  ConfigRecord record = new_config_record();
  std::strcpy(record.time_template, "TIME: @1-@2 @3:@4");
  std::strcpy(record.name_string, "CALLER NAME: ");
  std::strcpy(record.out_of_area_string, "NUMBER: OUT-OF-AREA");
  return record;
}

// The calls of a log, as the list shows them.
std::string listed(const fs::path& dir, const char* bbs, const char* phone,
                   const Filters& filters = Filters{}) {
  OpenedLog log = open_log(platform::Installation::open(dir.string()), bbs);
  EXPECT_TRUE(log);
  ConfigRecord record = zyxel_config();
  std::unique_ptr<PhoneNames> names;
  if (phone != nullptr) {
    OpenedLog opened = open_log(platform::Installation::open(dir.string()), phone);
    EXPECT_TRUE(opened);
    names = std::make_unique<PhoneNames>(std::move(opened), record);
  }
  LogCalls calls(*log.file, log.written);
  std::ostringstream out;
  EXPECT_TRUE(list_calls(calls, names.get(), filters, Display{}, out));
  return out.str();
}

// A telnet caller's address is the name in the call's report: the report
// whose annotation is the call's summary at the call's minute, with lines
// of the phone log no call screened, and calls whose report is gone,
// passed.
TEST(CallList, NamesFromTheReportsOfTheCallsBesideTheBbsLog) {
  TempDir dir;
  std::string bbs =
      "\r\n12/31 23:59 OUT-OF-AREA! UNKNOWN *NO ENTER*"
      "\r\n01/01 00:00 OUT-OF-AREA! UNKNOWN"
      "\r\n01/01 00:00 OUT-OF-AREA! UNKNOWN"
      "\r\n01/01 00:01 613-555-0123 JOHN  DOE  JD SMITH (JD)"
      "\r\n01/01 00:02 OUT-OF-AREA! UNKNOWN";
  std::string phone =
      "TIME: 12-30 10:00\xff"
      "CALLER NAME: 198.51.100.9\xffNUMBER: OUT-OF-AREA\xdbOUT-OF-AREA! UNKNOWN\r\n"
      "TIME: 12-31 23:59\xff"
      "CALLER NAME: 192.0.2.1\xffNUMBER: OUT-OF-AREA\xdbOUT-OF-AREA! UNKNOWN *NO ENTER*\r\n"
      "TIME: 01-01 00:00\xff"
      "CALLER NAME: 192.0.2.2\xffNUMBER: OUT-OF-AREA\r\n"
      "TIME: 01-01 00:00\xff"
      "CALLER NAME: 192.0.2.3\xffNUMBER: OUT-OF-AREA\xdbOUT-OF-AREA! UNKNOWN\r\n"
      "TIME: 01-01 00:00\xff"
      "CALLER NAME: 192.0.2.4\xffNUMBER: OUT-OF-AREA\xdbOUT-OF-AREA! UNKNOWN\r\n"
      "TIME: 01-01 00:01\xff"
      "CALLER NAME: JOHN  DOE\xff"
      "CALLER NUMBER: 5550123\xdb"
      "613-555-0123 JOHN  DOE  JD SMITH (JD)\r\n";
  write_log(dir.path / "BBS.LOG", bbs, 2027, 1, 1);
  write_log(dir.path / "PHONE.LOG", phone, 2027, 1, 1);
  EXPECT_EQ(listed(dir.path, "BBS.LOG", "PHONE.LOG"),
            "2026-12-31 23:59  -             192.0.2.1         no ENTER: out of area\n"
            "2027-01-01 00:00  -             192.0.2.3         let on: out of area\n"
            "2027-01-01 00:00  -             192.0.2.4         let on: out of area\n"
            "2027-01-01 00:01  613-555-0123  JOHN  DOE         let on: account JD SMITH (JD)\n"
            "2027-01-01 00:02  -                               let on: out of area\n");
}

// A tally read in parts at once is the tally read in one piece, the years
// of the first and last calls counted across the parts' seams.
TEST(CallTally, PartsAddUpToTheWholeLog) {
  TempDir dir;
  std::string bbs;
  // Months that go back at nearly every call, so that the seams of the
  // parts fall where they do; enough bytes for several parts.
  int month = 12;
  for (int i = 0; bbs.size() < (20u << 20); ++i) {
    month = 12 - i % 12;
    char line[96];
    std::snprintf(line, sizeof line, "\r\n%02d/%02d %02d:%02d 613-555-%04d X  *NEW*%s", month,
                  1 + i % 28, i % 24, i % 60, i % 997, i % 3 == 0 ? " *NO ENTER*" : "");
    bbs += line;
  }
  write_log(dir.path / "BBS.LOG", bbs, 2031, month, 28);
  auto tally = [&](const Filters& filters) {
    OpenedLog log = open_log(platform::Installation::open(dir.path.string()), "BBS.LOG");
    EXPECT_TRUE(log);
    std::ostringstream out;
    EXPECT_TRUE(tally_calls(log, filters, Display{}, out));
    return out.str();
  };
  Filters every_day;
  every_day.since = std::numeric_limits<std::int64_t>::min() / 4;  // every day of every year
  std::string in_parts = tally(Filters{});
  EXPECT_EQ(in_parts, tally(every_day));
  EXPECT_NE(in_parts.find("613-555-0000"), std::string::npos);
}

// The reasons of a row are those of every call turned away: a lock that
// is never answered stands with them as one refused once answered does.
TEST(CallTally, ReasonsCountTheCallsNotAnswered) {
  TempDir dir;
  write_log(dir.path / "BBS.LOG",
            "\r\n12/22 10:31 416-555-6666 X  *LOCK* \"\" *NOT ANSWERED*"
            "\r\n12/22 10:32 416-555-6666 X  *LOCK* \"\""
            "\r\n12/22 10:33 416-555-6666 X  *LOCK* \"\" *NOT ANSWERED*",
            2026, 12, 22);
  OpenedLog log = open_log(platform::Installation::open(dir.path.string()), "BBS.LOG");
  ASSERT_TRUE(log);
  std::ostringstream out;
  EXPECT_TRUE(tally_calls(log, Filters{}, Display{}, out));
  EXPECT_EQ(out.str(),
            "416-555-6666      3      0       1            2  2026-12-22 10:31  2026-12-22 10:33"
            "  locked=3\n");
}

TEST(CallWords, OutcomeNamesAndLines) {
  EXPECT_EQ(parse_outcomes("locked,no-enter"), std::optional<std::uint32_t>(LOCKED | NO_ENTER));
  EXPECT_FALSE(parse_outcomes("locked,"));
  EXPECT_FALSE(parse_outcomes("LOCKED"));
  CallRecord call;
  ASSERT_TRUE(
      read_call_record("12/22 10:31 416-555-6666 \x1b[2JX  *LOCK* \"B\xdb\" *NOT ANSWERED*", call));
  read_call_details(call);
  CallMoment moment{true, 2026, call.stamp, 0};
  EXPECT_EQ(call_line(call, moment, call.owner, false),
            "2026-12-22 10:31  416-555-6666  \\x1B[2JX          not answered: locked "
            "\"B\xe2\x96\x88\"\n");
  EXPECT_EQ(outcomes_of(call) & (NOT_ANSWERED | REFUSED | LOCKED | LET_ON),
            NOT_ANSWERED | REFUSED | LOCKED);
}

}  // namespace
}  // namespace ringsec::calllog
