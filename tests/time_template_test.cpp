// The time template against reports, and the clock it sets.
#include "callerid/time_template.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/run_clock.h"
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
  // Not asked for: the machine's clock stays, and nothing is logged.
  EXPECT_EQ(machine().machine_date().month, 12);
  EXPECT_EQ(machine().machine_time().hour, 12);
  EXPECT_TRUE(machine().events_of(Call::SetMachineClock).empty());
  EXPECT_TRUE(machine().system_log_lines().empty());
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

// The machine's clock, from 2026-12-22 12:00:30.50 (or the New Year's
// minute): left alone unless asked for, allowed and within a day; every
// change and refusal in the system log with the old and the new time.
struct MachineClockCase {
  const char* name;
  bool asked, capable;
  const char* report;
  int refusal;           // errno of a clock_settime that fails; 0: none
  const char* set_to;    // the machine's new reading; null: it stays
  const char* log_line;  // null: no line
  bool new_year = false;
  bool refused = false;  // DOS refuses the date and the time: no clock moves
};

class MachineClock : public ApplyTemplate,
                     public ::testing::WithParamInterface<MachineClockCase> {};

TEST_P(MachineClock, FollowsOnlyWhereAskedAllowedAndNear) {
  const MachineClockCase& c = GetParam();
  prepare("@1-@2 @3:@4", c.report);
  if (c.new_year)
    machine().set_clock(platform::DosDate{2027, 1, 1}, platform::DosTime{0, 1, 10, 0});
  const platform::DosDate before_date = machine().machine_date();
  const platform::DosTime before_time = machine().machine_time();
  machine().set_machine_clock_rights(c.asked, c.capable);
  if (c.refusal != 0) machine().refuse_machine_clock(c.refusal);
  apply_time_template();

  auto sets = machine().events_of(Call::SetMachineClock);
  if (c.set_to == nullptr) {
    EXPECT_TRUE(sets.empty());
    EXPECT_EQ(machine().machine_date().day, before_date.day);
    EXPECT_EQ(machine().machine_time().hour, before_time.hour);
    EXPECT_EQ(machine().machine_time().minute, before_time.minute);
  } else {
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].text, c.set_to);
    EXPECT_EQ(machine().events().back().call, Call::SystemLog);  // the last step of the stage
  }
  if (c.log_line == nullptr) {
    EXPECT_TRUE(machine().system_log_lines().empty());
  } else {
    EXPECT_EQ(machine().system_log_lines(), std::vector<std::string>{c.log_line});
  }
  // RINGSEC's own clock is set whatever became of the machine's.
  platform::DosDate date = machine().clock_date();
  platform::DosTime time = machine().clock_time();
  char own[16];
  std::snprintf(own, sizeof own, "%02d-%02d %02d:%02d", date.month, date.day, time.hour,
                time.minute);
  EXPECT_STREQ(own, c.refused ? "12-22 12:00" : c.report);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MachineClock,
    ::testing::Values(
        MachineClockCase{"not_asked", false, true, "12-22 10:30", 0, nullptr, nullptr},
        MachineClockCase{"asked_and_allowed", true, true, "12-22 10:30", 0, "2026-12-22 10:30:30",
                         "machine clock set from 2026-12-22 12:00:30 to 2026-12-22 10:30:30 "
                         "(RINGSEC_SYSTEM_CLOCK=set)"},
        MachineClockCase{"without_the_capability", true, false, "12-22 10:30", 0, nullptr,
                         "machine clock not set from 2026-12-22 12:00:30 to 2026-12-22 "
                         "10:30:30: this process has no CAP_SYS_TIME"},
        MachineClockCase{"a_day_back_exactly", true, true, "12-21 12:00", 0, "2026-12-21 12:00:30",
                         "machine clock set from 2026-12-22 12:00:30 to 2026-12-21 12:00:30 "
                         "(RINGSEC_SYSTEM_CLOCK=set)"},
        MachineClockCase{"a_minute_more_than_a_day", true, true, "12-21 11:59", 0, nullptr,
                         "machine clock not set from 2026-12-22 12:00:30 to 2026-12-21 "
                         "11:59:30: a move of more than a day"},
        MachineClockCase{"the_kept_year_at_new_year", true, true, "12-31 23:59", 0, nullptr,
                         "machine clock not set from 2027-01-01 00:01:10 to 2027-12-31 "
                         "23:59:10: a move of more than a day",
                         true},
        MachineClockCase{"refused_values_move_nothing", true, true, "13-32 25:61", 0, nullptr,
                         nullptr, false, true},
        MachineClockCase{"the_system_refuses", true, true, "12-22 10:30", EPERM, nullptr,
                         "machine clock not set from 2026-12-22 12:00:30 to 2026-12-22 "
                         "10:30:30: Operation not permitted"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MachineClockDecision, GivesTheFirstReasonInItsOrder) {
  using platform::MachineClockStep;
  const std::int64_t day = platform::MACHINE_CLOCK_REACH_SECONDS * 1'000'000'000LL;
  struct {
    bool asked, capable;
    std::int64_t move;
    MachineClockStep step;
  } cases[] = {
      {false, false, 2 * day, MachineClockStep::NotAsked},
      {true, false, 2 * day, MachineClockStep::NoCapability},
      {true, true, -day - 1, MachineClockStep::TooFar},
      {true, true, -day, MachineClockStep::Set},
      {true, true, day, MachineClockStep::Set},
      {false, false, 0, MachineClockStep::Unchanged},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::decide_machine_clock({c.asked, c.capable}, c.move), c.step) << c.move;
  }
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
