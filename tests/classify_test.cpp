// Classifying a call from its report: the caller number, the tokens and
// their order, the phone owner, and the refusals.
#include "callerid/classify.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "run/run_state.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

using Call = platform::TestPlatform::Call;

enum Preset { ZYXEL, CID_BOX };

struct ClassifyCase {
  const char* name;
  Preset preset;
  const char* report;
  int exit_code;  // -1: classification returns
  bool out_of_area;
  const char* summary;  // after the stamp "12/22 10:30 "
};

class Classify : public testing::Installation, public ::testing::WithParamInterface<ClassifyCase> {
 public:
  void prepare(Preset preset, const char* report) {
    config = local_config();
    if (preset == CID_BOX) {
      std::strcpy(config.time_template, "@1/@2 @3:@4");
      std::strcpy(config.name_string, "\xFF");
      std::strcpy(config.long_distance_string, "\xFF\xFFL");
      std::strcpy(config.out_of_area_string, "\xFF\xFFO");
      std::strcpy(config.call_block_string, "\xFF\xFFP");
    }
    std::memcpy(caller_number, "613", 3);
    std::strcpy(report_line, report);
    call_summary.append("12/22 10:30 ");
  }
};

TEST_P(Classify, ClassifiesTheCall) {
  const ClassifyCase& c = GetParam();
  prepare(c.preset, c.report);
  bool out_of_area = false;
  int code = run_to_exit([&] {
    out_of_area = classify_call();
    platform::exit_process(-1);
  });
  EXPECT_EQ(code, c.exit_code);
  EXPECT_EQ(out_of_area, c.out_of_area);
  EXPECT_EQ(std::string(call_summary.text()), std::string("12/22 10:30 ") + c.summary);
  EXPECT_EQ(error_flag, c.exit_code == 1 || c.out_of_area);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Classify,
    ::testing::Values(
        ClassifyCase{"seven_digits", ZYXEL, "TIME: 12-22 10:30 CALLER NUMBER: 5550123", -1, false,
                     "613-555-0123"},
        ClassifyCase{"ten_digits", ZYXEL, "TIME: 12-22 10:30 CALLER NUMBER: 4165550123", -1, false,
                     "416-555-0123"},
        ClassifyCase{"eleven_digits_are_long_distance", ZYXEL,
                     "TIME: 12-22 10:30 CALLER NUMBER: 16135550123", -1, false,
                     "613-555-0123 *LONG-D*"},
        ClassifyCase{"four_digits", ZYXEL, "TIME: 12-22 10:30 CALLER NUMBER: 0123", 1, false,
                     "NUMBER ERROR: TIME: 12-22 10:30 CALLER NUMBER: 0123 (613-???-0123)"},
        ClassifyCase{"no_digits", ZYXEL, "TIME: 12-22 10:30 CALLER NUMBER: ", 1, false,
                     "NUMBER ERROR: TIME: 12-22 10:30 CALLER NUMBER:  (613-???-????)"},
        ClassifyCase{"ends_in_a_letter", ZYXEL, "TIME: 12-22 10:30 5550123X", 1, false,
                     "NUMBER ERROR: TIME: 12-22 10:30 5550123X (613-???-????)"},
        ClassifyCase{"out_of_area_and_long_distance", ZYXEL,
                     "TIME: 12-22 10:30 CALLER NUMBER: 1 NUMBER: OUT-OF-AREA", -1, true,
                     "OUT-OF-AREA! *LONG-D* UNKNOWN"},
        ClassifyCase{"call_block_wins_over_out_of_area", ZYXEL,
                     "NUMBER: OUT-OF-AREA NUMBER: PRIVACY", 1, false, "*CALL-BLOCK*"},
        ClassifyCase{"owner_shown_and_appended", ZYXEL,
                     "TIME: 12-22 10:30\xFF"
                     "CALLER NAME: JOHN DOE\xFF"
                     "CALLER NUMBER: 5550123",
                     -1, false, "613-555-0123 JOHN DOE "},
        ClassifyCase{"private_name", ZYXEL,
                     "TIME: 12-22 10:30\xFF"
                     "CALLER NAME: PRIVATE NAME\xFF"
                     "5550123",
                     -1, false, "613-555-0123"},
        ClassifyCase{"name_string_at_the_very_end", ZYXEL, "5550123 CALLER NAME: ", 1, false,
                     "NUMBER ERROR: 5550123 CALLER NAME:  (613-???-????)"},
        ClassifyCase{"empty_owner_gives_two_blanks", ZYXEL,
                     "CALLER NAME: \xFF"
                     "CALLER NUMBER: 5550123",
                     -1, false, "613-555-0123  "},
        ClassifyCase{"cid_box_owner_between_the_breaks", CID_BOX,
                     "12/22 10:30\xFF"
                     "JOHN DOE\xFF"
                     "5550123",
                     -1, false, "613-555-0123 JOHN DOE "},
        ClassifyCase{"cid_box_long_distance_mark", CID_BOX,
                     "12/22 10:30\xFF"
                     "ANN\xFF"
                     "5550123\xFF\xFFL",
                     -1, false, "613-555-0123 *LONG-D* ANN "},
        ClassifyCase{"cid_box_out_of_area", CID_BOX, "12/22 10:30\xFF\xFFO", -1, true,
                     "OUT-OF-AREA! UNKNOWN"},
        ClassifyCase{"cid_box_private", CID_BOX, "12/22 10:30\xFF\xFFP", 1, false, "*CALL-BLOCK*"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CallerNumber, FillsRightToLeftAndIgnoresExtraDigits) {
  struct {
    const char* report;
    const char* number;
  } cases[] = {{"5550123", "613-555-0123"},
               {"6135550123", "613-555-0123"},
               {"16135550123", "613-555-0123"},
               {"0123", "613-???-0123"},
               {"5550123\xFF\xFFL", "613-555-0123"},
               {"L", "613-???-????"},
               {"", "613-???-????"},
               {"12L", "613-???-????"},
               {"555 0123", "613-???-0123"}};
  for (const auto& c : cases) {
    char number[] = "613-???-????";
    fill_caller_number(c.report, number);
    EXPECT_STREQ(number, c.number) << c.report;
  }
}

TEST(CallerNumber, AnEmptyAreaCodeLeavesTheQuestionMarks) {
  char number[] = "???-???-????";
  fill_caller_number("5550123", number);
  EXPECT_STREQ(number, "???-555-0123");
  fill_caller_number("6135550123", number);
  EXPECT_STREQ(number, "613-555-0123");
}

TEST(PhoneOwner, AnEmptyNameStringTakesTheLineUpToTheFirstBreak) {
  char owner[128];
  ASSERT_TRUE(
      find_phone_owner("ABC\xFF"
                       "DEF",
                       "", owner, sizeof owner));
  EXPECT_STREQ(owner, "ABC");
  ASSERT_FALSE(find_phone_owner("NAME: X", "NOPE", owner, sizeof owner));
  // The private-name test spans the name string too.
  ASSERT_FALSE(find_phone_owner("PRIVATE NAME", "PRIVATE ", owner, sizeof owner));
}

TEST(SecurityCode, IsTwoLettersAndTwoFourDigitNumbersFromTheSeed) {
  for (std::uint32_t seconds : {0u, 1u, 65535u, 65536u, 1766400000u}) {
    SecurityCode code = make_security_code(seconds);
    EXPECT_GE(code.first_letter, 'A');
    EXPECT_LE(code.first_letter, 'Z');
    EXPECT_GE(code.second_letter, 'A');
    EXPECT_LE(code.second_letter, 'Z');
    EXPECT_GE(code.first_number, 0);
    EXPECT_LE(code.first_number, 9998);
    EXPECT_GE(code.second_number, 0);
    EXPECT_LE(code.second_number, 9998);
  }
  // Only the low 16 bits of the time seed the generator.
  SecurityCode a = make_security_code(5), b = make_security_code(5 + 65536);
  EXPECT_EQ(a.first_number, b.first_number);
  EXPECT_EQ(a.second_letter, b.second_letter);
}

TEST(SecurityCode, IsMadeFromTheFourDrawsInTheirOrder) {
  struct {
    std::int32_t draws[4];
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0}, "AA-0000-0000"},
      // The largest draw: 9998 and Z, so the products must not wrap in 16
      // bits nor the divisions round up.
      {{32767, 32767, 32767, 32767}, "ZZ-9998-9998"},
      // A different value from each draw: letters from the fourth and the
      // third, numbers from the second and the first; 3277 x 9999 / 32768
      // is 999.96, cut to 999.
      {{3277, 32767, 1261, 16384}, "NB-9998-0999"},
      {{1260, 3276, 1260, 1261}, "BA-0999-0384"},
  };
  for (const auto& c : cases) {
    SecurityCode code = security_code_from_draws(c.draws);
    char text[16];
    std::snprintf(text, sizeof text, "%c%c-%04d-%04d", code.first_letter, code.second_letter,
                  code.first_number, code.second_number);
    EXPECT_STREQ(text, c.text);
  }
}

class ClassifyScenario : public Classify {};

TEST_F(ClassifyScenario, OutOfAreaShowsTheSecurityCodeAndNoNumber) {
  prepare(ZYXEL, "TIME: 12-22 10:30 NUMBER: OUT-OF-AREA");
  com_port = 1;
  ansi_enabled = false;
  // The generator x' = x * 22695477 + 1 (mod 2^32), drawing bits 16 to 30,
  // seeded with 12345 draws 15301, 24996, 10921 and 23577.
  machine().set_calendar_seconds(12345);
  EXPECT_TRUE(classify_call());
  EXPECT_EQ(machine().transmitted(),
            "             CURRENT TIME: 12/22 10:30\r\n"
            "\rBELL SECURITY/CALLER CODE: SI-7627-4669\r\n");
  EXPECT_STREQ(caller_number, "613-???-????");
}

TEST_F(ClassifyScenario, ANumberCallShowsTimeNumberAndOwner) {
  prepare(ZYXEL,
          "TIME: 12-22 10:30\xFF"
          "CALLER NAME: JOHN DOE\xFF"
          "CALLER NUMBER: 5550123");
  com_port = 1;
  ansi_enabled = false;
  EXPECT_FALSE(classify_call());
  EXPECT_EQ(machine().transmitted(),
            "             CURRENT TIME: 12/22 10:30\r\n"
            "             CALLING FROM: 613-555-0123 \r\n"
            "              PHONE OWNER: JOHN DOE \r\n");
}

TEST_F(ClassifyScenario, ABlockedCallGetsTheBuiltInWarningThenFiveSeconds) {
  prepare(ZYXEL, "NUMBER: PRIVACY");
  ansi_enabled = false;
  EXPECT_EQ(run_to_exit([] { classify_call(); }), 1);
  EXPECT_EQ(machine().stdout_bytes(),
            "\n\n WARNING: CALL-BLOCK Detected! For security reasons, please call back with\n"
            " ~~~~~~~~ your CALL-BLOCK turned off. All phone numbers are kept STRICTLY\n"
            "          CONFIDENTIAL! What do you have to hide from?\n"
            "\n ******************** T E R M I N A T I N G   C A L L ********************\n");
  auto waits = machine().events_of(Call::Wait);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0].value, 5000);  // then the end of the call's one second
  auto opened = machine().events_of(Call::OpenFile);
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened[0].text, "TEXT\\CALLBLOK.CID");
}

TEST_F(ClassifyScenario, ABlockedCallGetsTheSysopsMessageFileAsPlainText) {
  prepare(ZYXEL, "NUMBER: PRIVACY");
  ansi_enabled = false;
  write_file("text/callblok.cid", "No hiding %s here.\r\nCall back.\r\nunsent");
  EXPECT_EQ(run_to_exit([] { classify_call(); }), 1);
  EXPECT_EQ(machine().stdout_bytes(),
            "No hiding %s here.\nCall back.\n"
            "\n ******************** T E R M I N A T I N G   C A L L ********************\n");
}

TEST_F(ClassifyScenario, AnEmptyTextDirNamesTheRootOfDriveC) {
  prepare(ZYXEL, "NUMBER: PRIVACY");
  config.text_dir[0] = '\0';
  map_drive_c("drive_c");
  write_file("drive_c/CALLBLOK.CID", "root message\r\n");
  ansi_enabled = false;
  EXPECT_EQ(run_to_exit([] { classify_call(); }), 1);
  EXPECT_EQ(machine().stdout_bytes().substr(0, 13), "root message\n");
}

}  // namespace
}  // namespace ringsec
