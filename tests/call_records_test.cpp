#include "screening/call_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screening/call_end.h"

namespace ringsec {
namespace {

struct SummaryCase {
  const char* name;
  std::string summary;
  SummaryKind kind;
  CallEnding ending;
  std::string number = "";
  std::string owner = "";
  LockoutToken lockout = LockoutToken::None;
  std::string code = "";
  std::string accounts = "";
  bool new_caller = false;
  std::string former = "";  // the former users' names, joined by "|"
  bool not_answered = false;
  bool missing = false;  // (File Not Found!)
  bool long_distance = false;
};

void PrintTo(const SummaryCase& c, std::ostream* os) {
  *os << c.name;
}

class SummaryRead : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryRead, CutsTheTokensTheStagesAppended) {
  const SummaryCase& c = GetParam();
  CallRecord call;
  ASSERT_TRUE(read_call_record(c.summary, call));
  read_call_details(call);
  EXPECT_EQ(call.kind, c.kind);
  EXPECT_EQ(call.ending, c.ending);
  EXPECT_EQ(call.number, c.number);
  EXPECT_EQ(call.owner, c.owner);
  EXPECT_EQ(call.lockout, c.lockout);
  EXPECT_EQ(call.code, c.code);
  EXPECT_EQ(call.accounts, c.accounts);
  EXPECT_EQ(call.new_caller, c.new_caller);
  std::string former;
  std::string_view rest = call.former_users, name;
  while (next_former_user(rest, name)) {
    if (!former.empty()) former += '|';
    former += name;
  }
  EXPECT_EQ(former, c.former);
  EXPECT_EQ(call.not_answered, c.not_answered);
  EXPECT_EQ(call.message_file_missing, c.missing);
  EXPECT_EQ(call.long_distance, c.long_distance);
}

using K = SummaryKind;
using E = CallEnding;
using L = LockoutToken;
const std::string LONG_LET_ON =
    "12/22 10:30 613-555-0123 JOHN DOE  *NEW*" + std::string(" OLD:") + std::string(155, 'X');

INSTANTIATE_TEST_SUITE_P(
    Summaries, SummaryRead,
    ::testing::Values(
        SummaryCase{"Account", "12/22 10:30 613-555-0123 JOHN DOE  JOHN DOE (JD)", K::Number,
                    E::LetOn, "613-555-0123", "JOHN DOE", L::None, "", "JOHN DOE (JD)"},
        SummaryCase{"AccountWithoutName", "12/22 10:30 613-555-0123 JOHN DOE (JD)", K::Number,
                    E::LetOn, "613-555-0123", "", L::None, "", "JOHN DOE (JD)"},
        SummaryCase{"NoEnter", "12/22 10:30 613-555-0124 SAM  *NEW* *NO ENTER*", K::Number,
                    E::NoEnter, "613-555-0124", "SAM", L::None, "", "", true},
        SummaryCase{"EmptyName", "12/22 10:30 613-555-0124   *NEW*", K::Number, E::LetOn,
                    "613-555-0124", "", L::None, "", "", true},
        SummaryCase{"Locked", "12/22 10:30 613-555-0199 PRANK  *LOCK* \"BAD\"", K::Number,
                    E::Locked, "613-555-0199", "PRANK", L::Lock, "BAD"},
        SummaryCase{"LockedFileMissing",
                    "12/22 10:30 613-555-0199 *LONG-D* PRANK  *LOCK* \"BAD\" (File Not Found!)",
                    K::Number, E::Locked, "613-555-0199", "PRANK", L::Lock, "BAD", "", false, "",
                    false, true, true},
        SummaryCase{"NotAnswered", "12/22 10:31 416-555-6666 PRANKSTER  *LOCK* \"\" *NOT ANSWERED*",
                    K::Number, E::Locked, "416-555-6666", "PRANKSTER", L::Lock, "", "", false, "",
                    true},
        // A lock line whose fifth column is no blank runs its code on.
        SummaryCase{"LongLockCode",
                    "12/22 10:30 613-555-0199  *LOCK* \"ABCDE613-555-0199 a \"b\" \"", K::Number,
                    E::Locked, "613-555-0199", "", L::Lock, "ABCDE613-555-0199 a \"b\" "},
        SummaryCase{"WarnedFormerUsers",
                    "12/22 10:30 613-555-0177 WILL  *WARN* \"WRN\" (File Not Found!) *NEW* "
                    "OLD:SAM SILENT OLD:SAMMY",
                    K::Number, E::LetOn, "613-555-0177", "WILL", L::Warning, "WRN", "", true,
                    "SAM SILENT|SAMMY", false, true},
        SummaryCase{"WarnedNoName", "12/22 10:30 613-555-0177 *WARN* \"\" JOHN (J) *LOST CD*",
                    K::Number, E::LostCarrier, "613-555-0177", "", L::Warning, "", "JOHN (J)"},
        // A name that reads like a token is a name, when the stages'
        // own token follows it.
        SummaryCase{"NameLikeAToken", "12/22 10:30 613-555-0123 A *NEW* B  *NEW*", K::Number,
                    E::LetOn, "613-555-0123", "A *NEW* B", L::None, "", "", true},
        SummaryCase{
            "UserFile",
            "12/22 10:30 613-555-0123 JOHN  MARY (M)USERFILE PROBLEM! RECORD# 3  REPORT#40/35",
            K::Number, E::UserFileProblem, "613-555-0123", "JOHN", L::None, "", "MARY (M)"},
        SummaryCase{"ListUnreadable", "12/22 10:30 613-555-0123 JOHN  *RINGSEC.DAT UNREADABLE*",
                    K::Number, E::ListUnreadable, "613-555-0123", "JOHN"},
        SummaryCase{"TerminatedInCountdown",
                    "12/22 10:30 613-555-0123 JOHN  *NEW* *NO ENTER* *TERMINATED*", K::Number,
                    E::Terminated, "613-555-0123", "JOHN", L::None, "", "", true},
        SummaryCase{"OutOfArea", "12/22 10:30 OUT-OF-AREA! *LONG-D* UNKNOWN *NO ENTER*",
                    K::OutOfArea, E::NoEnter, "", "", L::None, "", "", false, "", false, false,
                    true},
        SummaryCase{"Blocked", "12/22 10:30 *CALL-BLOCK* *NOT ANSWERED*", K::CallBlock, E::Blocked,
                    "", "", L::None, "", "", false, "", true},
        SummaryCase{"LostBeforeTheBanner", " *LOST CD*", K::BeforeStamp, E::LostCarrier},
        SummaryCase{"TerminatedAtStart", " *TERMINATED*", K::BeforeStamp, E::Terminated},
        SummaryCase{"TimeError", "??/?? ??:?? TIME ERROR:TIME: 1/05 10:30", K::TimeError,
                    E::TimeError},
        SummaryCase{"TimeStringError", "??/?? ??:?? TIME STRING ERROR:@5", K::TimeStringError,
                    E::TimeError},
        SummaryCase{"NumberError", "12/22 10:30 NUMBER ERROR: NUMBER: 555 (613-???-?555)",
                    K::NumberError, E::NumberError, "613-???-?555"},
        // Every character taken: the end of the call may not be there.
        SummaryCase{"CutAt200", LONG_LET_ON, K::Number, E::NotLogged, "613-555-0123", "JOHN DOE",
                    L::None, "", "", true, std::string(155, 'X')}),
    [](const ::testing::TestParamInfo<SummaryCase>& param) {
      return std::string(param.param.name);
    });

TEST(SummaryRead, StampsAsLoggedAndLinesThatAreNoSummary) {
  CallRecord call;
  ASSERT_TRUE(read_call_record("02/29 23:59 613-555-0123 X  *NEW*", call));
  EXPECT_TRUE(call.stamp.valid);
  EXPECT_EQ(call.stamp.month, 2);
  EXPECT_EQ(call.stamp.minute, 59);
  // The template reads "-1" as 255: logged, but no moment of a year.
  ASSERT_TRUE(read_call_record("255/22 10:30 613-555-0123 X  *NEW*", call));
  EXPECT_TRUE(call.stamp.known);
  EXPECT_FALSE(call.stamp.valid);
  for (const char* foreign :
       {"", "+ 22 Dec 10:30 RA John Doe logged on", "12/22 10:30 hello", "12/22 10:30 613-555-012",
        " *NO ENTER*", "1/22 10:30 OUT-OF-AREA!"}) {
    EXPECT_FALSE(read_call_record(foreign, call)) << foreign;
  }
}

// The name the report carried settles where a name with two blanks in it
// ends and the account begins.
TEST(SummaryRead, TheReportsNameSettlesTheNameAndTheAccounts) {
  CallRecord call;
  const char* summary = "12/22 10:30 613-555-0123 JOHN  DOE  JD SMITH (JD)";
  ASSERT_TRUE(read_call_record(summary, call));
  read_call_details(call, OwnerHint{OwnerHint::Given, "JOHN  DOE"});
  EXPECT_EQ(call.owner, "JOHN  DOE");
  EXPECT_EQ(call.accounts, "JD SMITH (JD)");
  ASSERT_TRUE(read_call_record("12/22 10:30 613-555-0123 JD  SMITH", call));
  read_call_details(call, OwnerHint{OwnerHint::None, ""});
  EXPECT_EQ(call.owner, "");
  EXPECT_EQ(call.accounts, "JD  SMITH");
}

TEST(PhoneLogAnnotation, IsTheSummaryWithoutItsStamp) {
  EXPECT_EQ(phone_log_annotation("12/22 10:30 613-555-0123 X  *NEW*"), "613-555-0123 X  *NEW*");
  EXPECT_EQ(phone_log_annotation(" *LOST CD*"), " *LOST CD*");
  EXPECT_EQ(phone_log_annotation("12/22 10:30 A\x01\x1b"), "A  ");
  PhoneLogLine line = split_phone_log_line(
      "TIME: 12-22 10:30\xff"
      "5550123\xdb"
      "613-555-0123 *NEW*");
  EXPECT_TRUE(line.annotated);
  EXPECT_EQ(line.report,
            "TIME: 12-22 10:30\xff"
            "5550123");
  EXPECT_EQ(line.annotation, "613-555-0123 *NEW*");
  EXPECT_FALSE(split_phone_log_line("TIME: 12-22 10:31").annotated);
}

TEST(ShownText, Cp437AsUtf8AndControlBytesEscaped) {
  EXPECT_EQ(shown_text("JOHN \x1b[2J\\ \x7f\xdb\x81"),
            "JOHN \\x1B[2J\\\\ \\x7F\xe2\x96\x88\xc3\xbc");
}

std::vector<std::string> lines_of(const std::string& bytes) {
  platform::OpenResult file = platform::open_memory_file(bytes, false);
  EXPECT_TRUE(file);
  LogLines reader(*file.file);
  std::vector<std::string> out;
  std::string_view line;
  while (reader.next(line)) out.emplace_back(line);
  return out;
}

TEST(LogLines, ReadBothLogTypesBlankStartsCtrlZAndAnOpenLastLine) {
  using V = std::vector<std::string>;
  // Type 0: each record's line end comes before it; a start that stopped
  // early left one alone.
  EXPECT_EQ(lines_of("\r\nA\r\n\r\nB-AT-THE-END"), (V{"", "A", "", "B-AT-THE-END"}));
  // Types 1 to 4: a line end after each record, an empty line between.
  EXPECT_EQ(lines_of("\r\nA\r\n\r\nB\r\n"), (V{"", "A", "", "B"}));
  // An editor's end-of-file mark does not end what was appended after it.
  EXPECT_EQ(lines_of("\r\nA\x1a\r\nB\r\n\x1a"), (V{"", "A", "B", ""}));
  EXPECT_EQ(lines_of(""), V{});
}

TEST(LogLines, CutALongLineAndReadAcrossTheirBuffer) {
  // Lines that straddle the reader's megabyte reads, and one longer than
  // it keeps, whose rest is passed over.
  std::string bytes;
  std::vector<std::string> want{""};
  for (int i = 0; bytes.size() < (3u << 20); ++i) {
    std::string line = "12/22 10:30 613-555-" + std::to_string(1000 + i % 9000) + " X  *NEW*";
    bytes += "\r\n" + line;
    want.push_back(line);
  }
  bytes += "\r\n" + std::string(LogLines::MAX_LINE + 10, 'L') + "\r\nEND";
  want.push_back(std::string(LogLines::MAX_LINE, 'L'));
  want.push_back("END");
  std::vector<std::string> got = lines_of(bytes);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
}

}  // namespace
}  // namespace ringsec
