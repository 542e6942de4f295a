// The time template against reports, and the clock it sets.
#include "callerid/time_template.h"

#include <gtest/gtest.h>

#include <cstring>

#include "run/run_state.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

using Call = platform::TestPlatform::Call;

struct MatchCase {
  const char* name;
  const char* time_template;
  const char* report;
  TemplateMatch::Outcome outcome;
  int month = -1, day = -1, hour = -1, minute = -1;  // -1: not read
};

class MatchTemplate : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTemplate, FindsWhatTheReportHolds) {
  const MatchCase& c = GetParam();
  TemplateMatch m = match_time_template(c.time_template, c.report);
  EXPECT_EQ(m.outcome, c.outcome);
  if (c.outcome != TemplateMatch::Matched) return;
  const int expected[4] = {c.month, c.day, c.hour, c.minute};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.read[i], expected[i] >= 0) << "code " << i + 1;
    if (expected[i] >= 0) {
      EXPECT_EQ(m.value[i], expected[i]) << "code " << i + 1;
    }
  }
}

constexpr auto OK = TemplateMatch::Matched;
constexpr auto CODE = TemplateMatch::CodeError;
constexpr auto MISMATCH = TemplateMatch::TemplateError;

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchTemplate,
    ::testing::Values(
        MatchCase{"zyxel", "TIME: @1-@2 @3:@4", "X TIME: 01-02 03:04 CALLER", OK, 1, 2, 3, 4},
        MatchCase{"restart_skips_the_failed_character", "TIME: @1-@2 @3:@4", "TTIME: 01-02 03:04",
                  MISMATCH},
        MatchCase{"supra_over_a_line_break", "DATE = @1@2\xFFTIME = @3@4",
                  "DATE = 0102\xFFTIME = 0304\xFF", OK, 1, 2, 3, 4},
        MatchCase{"cid_box", "@1/@2 @3:@4", "12/22 10:30 6135550123", OK, 12, 22, 10, 30},
        MatchCase{"one_digit_month_never_completes", "@1/@2 @3:@4", "1/05 10:30", MISMATCH},
        MatchCase{"minus_one_is_255", "@1/@2 @3:@4", "-1/22 10:30", OK, 255, 22, 10, 30},
        MatchCase{"blank_then_digit", "@1/@2 @3:@4", " 7/ 8  9: 5", OK, 7, 8, 9, 5},
        MatchCase{"digit_then_mark", "@1@2", "7:8:", OK, 7, 8, -1, -1},
        MatchCase{"letters_give_zero", "@1@2", "ABCD", OK, 0, 0, -1, -1},
        MatchCase{"empty_template_matches_at_once", "", "anything", OK, -1, -1, -1, -1},
        MatchCase{"empty_report_against_a_template", "TIME", "", MISMATCH},
        MatchCase{"empty_both", "", "", OK, -1, -1, -1, -1},
        MatchCase{"code_five", "@1@5", "0102", CODE},
        MatchCase{"trailing_at", "TIME @", "TIME 12", CODE},
        MatchCase{"literal_before_bad_code_never_matches", "NEVER@5", "TIME 1234", MISMATCH},
        MatchCase{"report_ends_inside_a_code", "@1@2", "123", OK, 12, 3, -1, -1},
        MatchCase{"report_ends_after_first_code_char", "A@1B", "A1", MISMATCH},
        MatchCase{"template_without_minute", "@1/@2 @3", "12/22 10", OK, 12, 22, 10, -1},
        MatchCase{"codes_survive_a_restart", "@1X", "05Y07X", OK, 7, -1, -1, -1},
        MatchCase{"saved_unchanged_hint", "Press [L] For Auto-Setup", "TIME: 12-22 10:30",
                  MISMATCH}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TimeCodeValue, ReadsTwoCharactersAsASignedDecimal) {
  struct {
    const char code[2];
    int value;
  } cases[] = {{{'0', '7'}, 7},   {{' ', '7'}, 7}, {{'7', ':'}, 7},  {{'A', 'B'}, 0},
               {{'-', '1'}, 255}, {{'+', '5'}, 5}, {{'9', '9'}, 99}, {{'-', '-'}, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(time_code_value(c.code), c.value) << c.code[0] << c.code[1];
  }
}

class ApplyTemplate : public testing::Installation {
 public:
  void prepare(const char* time_template, const char* report) {
    config = local_config();
    std::strcpy(config.time_template, time_template);
    std::strcpy(report_line, report);
    machine().set_clock(platform::DosDate{2026, 12, 22}, platform::DosTime{12, 0, 30, 50});
  }
};

TEST_F(ApplyTemplate, SetsTheClockKeepingYearSecondsAndHundredths) {
  prepare("DATE = @1@2\xFFTIME = @3@4", "DATE = 0102\xFFTIME = 0304\xFF");
  apply_time_template();
  EXPECT_STREQ(call_summary.text(), "01/02 03:04 ");
  EXPECT_EQ(machine().clock_date().year, 2026);
  EXPECT_EQ(machine().clock_date().month, 1);
  EXPECT_EQ(machine().clock_date().day, 2);
  EXPECT_EQ(machine().clock_time().hour, 3);
  EXPECT_EQ(machine().clock_time().minute, 4);
  EXPECT_EQ(machine().clock_time().second, 30);
  EXPECT_EQ(machine().clock_time().hundredths, 50);
}

TEST_F(ApplyTemplate, ARefusedValueLeavesTheClockAndShowsInTheStamp) {
  prepare("@1/@2 @3:@4", "-1/22 25:30");
  apply_time_template();
  EXPECT_STREQ(call_summary.text(), "255/22 25:30 ");
  EXPECT_EQ(machine().clock_date().month, 12);  // month 255 refused
  EXPECT_EQ(machine().clock_time().hour, 12);   // hour 25 refused
  EXPECT_EQ(machine().events_of(Call::SetDate).size(), 1u);
}

TEST_F(ApplyTemplate, WithoutAllFourCodesTheClockIsNotTouched) {
  prepare("@1/@2 @3", "12/22 10");
  apply_time_template();
  EXPECT_STREQ(call_summary.text(), "12/22 10:00 ");
  EXPECT_TRUE(machine().events_of(Call::SetDate).empty());
  EXPECT_TRUE(machine().events_of(Call::SetTime).empty());
}

TEST_F(ApplyTemplate, WithoutThePrivilegeTheClockStays) {
  prepare("@1/@2 @3:@4", "01/02 03:04");
  machine().set_clock_privileged(false);
  apply_time_template();
  EXPECT_EQ(machine().clock_date().month, 12);
  EXPECT_STREQ(call_summary.text(), "01/02 03:04 ");
}

TEST_F(ApplyTemplate, ABadCodeEndsTheCallWithTheTemplateInTheSummary) {
  prepare("TIME @5", "TIME 12");
  EXPECT_EQ(run_to_exit([] { apply_time_template(); }), 1);
  EXPECT_STREQ(call_summary.text(), "??/?? ??:?? TIME STRING ERROR:TIME @5");
  EXPECT_TRUE(error_flag);
  EXPECT_EQ(machine().stdout_bytes(),
            "\n\a\xFE ERROR: Time String Configuration Failure on @ Code!\n");
}

TEST_F(ApplyTemplate, AMismatchEndsTheCallWithTheReportInTheSummary) {
  prepare("TIME: @1", "");
  EXPECT_EQ(run_to_exit([] { apply_time_template(); }), 1);
  EXPECT_STREQ(call_summary.text(), "??/?? ??:?? TIME ERROR:");
  EXPECT_TRUE(error_flag);
}

}  // namespace
}  // namespace ringsec
