/*
 * Runs search_former_users over lists written to drive C and checks what the caller sees and what
 * the call summary gains. Each test builds its list from fixed-width lines, runs the search, then
 * compares the output bytes with blocks built by former_block and the summary with the OLD: names
 * expected. A line is selected by the caller's number, which the fixture copies into the global
 * caller_number before each test, so a list must be written before the search but needs no other
 * setup.
 */
#include "records/former_users.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "run/run_state.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

using testing::Installation;

constexpr char NUMBER[] = "613-555-0123";

// Text already at or over the width comes back whole, not cut, so an overlong field would push the
// later columns to the right. The comparison also keeps the unsigned subtraction from wrapping.
std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// A line in the list's columns: name 1-21, alias 22-42, 43-68 unshown,
// last call from 69.
std::string former_line(const std::string& name, const std::string& alias,
                        const std::string& middle, const std::string& last_call) {
  // 21 + 21 + 26 = 68 characters, which puts last_call at column 69.
  return padded(name, 21) + padded(alias, 21) + padded(middle, 26) + last_call + "\r\n";
}

std::string former_block(const std::string& name, const std::string& alias,
                         const std::string& last_call) {
  // A block ends in "Searching..." without a line feed. The next one therefore starts with a
  // carriage return and 18 blanks, which cover those 12 characters, and blocks can simply be
  // joined in the expected output.
  return "\r                  \n"
         "\x1B[34m                USER NAME\x1B[0;35m: \x1B[1;37m" +
         name +
         "\n"
         "\x1B[34m                    ALIAS\x1B[0;35m: \x1B[1;37m" +
         alias +
         "\n"
         "\x1B[34m                LAST CALL\x1B[0;35m: \x1B[1;37m" +
         last_call + " (NO USER ACCOUNT FOUND!)\n\x1B[0;1mSearching...";
}

class FormerUsers : public Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    config = local_config();
    std::strcpy(caller_number, NUMBER);
    map_drive_c("drive_c");
  }
  void write_list(const std::string& bytes) { write_file("drive_c/RA/DBASE.OLD", bytes); }
  std::string caller_saw() const { return machine_->stdout_bytes(); }
};

TEST_F(FormerUsers, EverySelectedLineIsShownAndNamedInFileOrder) {
  write_list(former_line("JOHN Q SMITH", "JOHNNY", "613-555-0123", "01-05-24 10:00  ") +
             former_line("OTHER PERSON", "OTHER", "613-555-9999", "02-02-22") +
             former_line("MARY", "", std::string("(").append(NUMBER).append(")"), "12-12-23"));
  // The second line differs only in the number's last four digits and is passed over; MARY's
  // number is found inside its parentheses.
  search_former_users();
  EXPECT_EQ(caller_saw(), former_block("JOHN Q SMITH", "JOHNNY", "01-05-24 10:00  ") +
                              former_block("MARY", "", "12-12-23"));
  EXPECT_STREQ(call_summary.text(), " *NEW* OLD:JOHN Q SMITH OLD:MARY");
  auto opens = machine_->events_of(platform::TestPlatform::Call::OpenFile);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].text, "C:\\RA\\DBASE.OLD");
}

// A line's control bytes (ESC, a tab, BEL, DEL) are blanks where they are shown, and the
// columns stay where they were.
TEST_F(FormerUsers, ControlBytesOfASelectedLineAreBlanks) {
  // ESC [2J would clear an ANSI screen; with ESC made a blank, the rest prints as plain
  // characters.
  write_list(former_line("JO\x1B[2JHN", "A\tB", NUMBER, "01-05-24\x07\x7F"));
  search_former_users();
  EXPECT_EQ(caller_saw(), former_block("JO [2JHN", "A B", "01-05-24  "));
  EXPECT_STREQ(call_summary.text(), " *NEW* OLD:JO [2JHN");
}

TEST_F(FormerUsers, NameFillingAllColumnsRunsIntoTheAlias) {
  // The name takes all 21 columns, so no blank parts it from the alias.
  write_list(former_line("ABCDEFGHIJKLMNOPQRSTU", "ALIAS", NUMBER, "LAST") +
             former_line("", "", NUMBER, "NEVER"));
  search_former_users();
  EXPECT_EQ(caller_saw(), former_block("ABCDEFGHIJKLMNOPQRSTUALIAS", "ALIAS", "LAST") +
                              former_block(" ", "", "NEVER"));
  // Column 1 is never cut: a name of blanks only keeps one.
  EXPECT_STREQ(call_summary.text(), " *NEW* OLD:ABCDEFGHIJKLMNOPQRSTUALIAS OLD: ");
}

TEST_F(FormerUsers, LongLineIsExaminedInPieces) {
  // 150 characters: the first piece of 127 loses its last character; the
  // continuation is a line of its own, selected by the number it holds.
  std::string last_call = std::string(58, 'L') + "X";
  // These 17 characters fit in the name's 21 columns, so the continuation's alias and last call
  // are empty.
  std::string continuation = "TAIL " + std::string(NUMBER);
  std::string line = padded("LONG", 21) + padded("", 21) + padded(NUMBER, 26) + last_call;
  ASSERT_EQ(line.size(), 127u);
  write_list(line + continuation + "\n");
  search_former_users();
  EXPECT_EQ(caller_saw(), former_block("LONG", "", std::string(58, 'L')) +
                              former_block("TAIL " + std::string(NUMBER), "", ""));
}

TEST_F(FormerUsers, ShortLinesShowEmptyFieldsAndNothingOfEarlierLines) {
  // The two short lines follow a longer one, whose alias and last call would show if its bytes
  // were reused. Their number stands in the name and alias columns, and still selects them.
  write_list(former_line("FIRST LONG NAME HERE", "SOME ALIAS", NUMBER, "LAST CALL TEXT") +
             std::string(NUMBER) + " X\n" + padded("SHORT", 21) + "ALIAS " + NUMBER + "\n");
  search_former_users();
  EXPECT_EQ(caller_saw(), former_block("FIRST LONG NAME HERE", "SOME ALIAS", "LAST CALL TEXT") +
                              former_block(std::string(NUMBER) + " X", "", "") +
                              former_block("SHORT", "ALIAS " + std::string(NUMBER), ""));
}

TEST_F(FormerUsers, LastLineWithoutLineFeedIsNotExamined) {
  write_list(former_line("SHOWN", "", NUMBER, "A") + padded("HIDDEN", 42) + NUMBER);
  search_former_users();
  EXPECT_STREQ(call_summary.text(), " *NEW* OLD:SHOWN");
}

TEST_F(FormerUsers, LastLineOf127WithoutLineFeedIsNotExamined) {
  // 68 characters and 59 of L make 127, a full piece with the end of the file right behind it.
  std::string line = padded("HIDDEN", 21) + padded("", 21) + padded(NUMBER, 26);
  line += std::string(127 - line.size(), 'L');
  write_list(former_line("SHOWN", "", NUMBER, "A") + line);
  search_former_users();
  EXPECT_STREQ(call_summary.text(), " *NEW* OLD:SHOWN");
  // With a rest after it, the first piece of the line is examined.
  call_summary = CallSummary();
  // A fresh summary was set so that only this search's name is expected. REST itself has neither
  // the number nor a line feed.
  write_list(line + "REST");
  search_former_users();
  EXPECT_STREQ(call_summary.text(), " *NEW* OLD:HIDDEN");
}

TEST_F(FormerUsers, MissingListLeavesTheNewMarkAlone) {
  search_former_users();
  EXPECT_STREQ(call_summary.text(), " *NEW*");
  EXPECT_EQ(caller_saw(), "");
  EXPECT_EQ(machine_->console_bytes(), "");
}

TEST_F(FormerUsers, NoSelectedLineShowsNothing) {
  write_list(former_line("OTHER", "", "613-555-9999", "A"));
  search_former_users();
  EXPECT_STREQ(call_summary.text(), " *NEW*");
  EXPECT_EQ(caller_saw(), "");
}

}  // namespace
}  // namespace ringsec
