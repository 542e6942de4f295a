// Text to the console and to the caller: colour classes, the escape filter,
// slow typing, line ends and message files.
#include "term/output.h"

#include <gtest/gtest.h>

#include "run/run_state.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

using Call = platform::TestPlatform::Call;

class Output : public testing::Installation {};

// The cases include the neighbours of the letter ranges: "@" and "`" take the colour of capitals,
// "{" and 7Fh that of small letters, and control byte 07h that of the blank.
TEST_F(Output, LocalPutcColoursEachCharacterByItsClass) {
  struct Case {
    unsigned char c;
    std::uint8_t attribute;
  } cases[] = {{'A', 11}, {'a', 3}, {'5', 10}, {' ', 14}, {'@', 11},
               {'`', 11}, {'{', 3}, {0x7F, 3}, {0xB0, 7}, {0x07, 14}};
  colour_echo = true;
  for (const Case& c : cases) {
    local_putc(c.c);
    EXPECT_EQ(machine().attribute(), c.attribute) << "byte " << int(c.c);
  }
  colour_echo = false;
  // With colour_echo off, local_putc must leave the attribute that was set before.
  machine().console_set_attribute(0x1F);
  local_putc('a');
  EXPECT_EQ(machine().attribute(), 0x1F);
}

TEST_F(Output, LocalPrintfStartsTheTextAfterALineFeedInColumnOne) {
  // Columns count from 1, so column 10 is index 9 in the row text.
  machine().console_goto(10, 5);
  local_printf("ab\ncd");
  EXPECT_EQ(machine().row_text(5).substr(9, 2), "ab");
  EXPECT_EQ(machine().row_text(6).substr(0, 2), "cd");
  EXPECT_EQ(machine().console_bytes(), "ab\r\ncd");
}

TEST_F(Output, LightShadeEraseLeavesTheCursorOnTheShade) {
  machine().console_goto(10, 5);
  // From column 10 the first backspace goes to 9, the shade is written there and moves the cursor
  // to 10, and the second backspace returns it to 9.
  local_printf("\b\xB0\b");
  EXPECT_EQ(machine().cell(9, 5).ch, 0xB0);
  EXPECT_EQ(machine().cursor_column(), 9);
}

TEST_F(Output, FormattedTextIsCutAt199Characters) {
  std::string long_text(300, 'x');
  local_printf("%s", long_text.c_str());
  EXPECT_EQ(machine().console_bytes(), std::string(199, 'x'));
  // The limit holds for the finished text, not for each argument, so the "!" behind the 300
  // characters is lost as well.
  remote_printf("%s!", long_text.c_str());
  EXPECT_EQ(machine().stdout_bytes(), std::string(199, 'x'));
}

// What reaches the caller and standard output for a text, with a port.
struct FilterCase {
  const char* name;
  bool ansi;
  const char* text;
  const char* caller;  // transmitted bytes
  const char* local;   // standard output
  unsigned pauses;     // slow-typing waits
};

class SendText : public testing::Installation, public ::testing::WithParamInterface<FilterCase> {};

// With a port set, the text goes out twice: transmitted with a CR before every line feed, and to
// standard output with line feeds unchanged. The escape filter acts on both copies.
TEST_P(SendText, SendsWhatTheFilterLetsThrough) {
  const FilterCase& c = GetParam();
  com_port = 1;
  ansi_enabled = c.ansi;
  send_text(c.text);
  EXPECT_EQ(machine().transmitted(), std::string(c.caller));
  EXPECT_EQ(machine().stdout_bytes(), std::string(c.local));
  EXPECT_EQ(machine().events_of(Call::Wait).size(), c.pauses);
  for (const auto& wait : machine().events_of(Call::Wait)) EXPECT_EQ(wait.value, 125);
}

// Without ANSI, bytes are withheld from ESC up to and including the next letter: in the case with
// B0h and FFh only "m" ends the sequence, leaving "X". A leading 0Fh is not sent but turns on a
// wait per text character let through, so a slow line feed costs one wait though CR and LF go out.
// Its literal is split from "a" because the hex escape would otherwise take in that letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendText,
    ::testing::Values(
        FilterCase{"time_line_without_ansi", false,
                   "\x1B[34m             CURRENT TIME\x1B[0;35m: \x1B[1;37m12/22 10:30\n",
                   "             CURRENT TIME: 12/22 10:30\r\n",
                   "             CURRENT TIME: 12/22 10:30\n", 0},
        FilterCase{"searching_without_ansi", false, "\x1B[0;1mSearching...", "Searching...",
                   "Searching...", 0},
        FilterCase{"sequences_pass_with_ansi", true, "\x1B[0;1mHi\n", "\x1B[0;1mHi\r\n",
                   "\x1B[0;1mHi\n", 0},
        FilterCase{"esc_without_letter_withholds_the_rest", false, "ab\x1B[12;34", "ab", "ab", 0},
        FilterCase{"digits_and_high_bytes_never_end_a_sequence", false, "\x1B[1;\xB0\xFFmX", "X",
                   "X", 0},
        FilterCase{"cr_lf_goes_out_as_cr_cr_lf", false, "a\r\nb", "a\r\r\nb", "a\r\nb", 0},
        FilterCase{"only_slow_prefix_sends_nothing", false, "\x0F", "", "", 0},
        FilterCase{"slow_line_end", false, "\x0F\n", "\r\n", "\n", 1},
        FilterCase{"slow_typing_skips_withheld_bytes", false,
                   "\x0F"
                   "a\x1B[1mb",
                   "ab", "ab", 2},
        FilterCase{"slow_prefix_only_at_the_start", false, "a\x0F", "a\x0F", "a\x0F", 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Output, ASequenceSplitOverTwoTextsSendsItsTail) {
  com_port = 1;
  ansi_enabled = false;
  // The filter keeps no state between calls: the second text starts as plain text, and "37m"
  // reaches the caller. A sequence must therefore be passed whole in one call.
  send_text("x\x1B[1;");
  send_text("37my");
  EXPECT_EQ(machine().transmitted(), "x37my");
}

TEST_F(Output, LocalModeTransmitsNothingButKeepsTheLocalCopy) {
  com_port = 0;
  send_text("hello\n");
  EXPECT_EQ(machine().transmitted(), "");
  EXPECT_EQ(machine().stdout_bytes(), "hello\n");
  EXPECT_TRUE(machine().events_of(Call::Transmit).empty());
}

// Writes the file, opens it in text mode, where CR LF is read as a line feed, and returns the
// number of pieces sent. The open is checked with EXPECT because ASSERT cannot be used in a
// function that returns a value.
unsigned send_file(testing::Installation& inst, const std::string& bytes) {
  inst.write_file("MSG.CID", bytes);
  auto opened = platform::current().open_file("MSG.CID", platform::OpenMode::ReadText,
                                              platform::Sharing::DenyWrite);
  EXPECT_TRUE(opened);
  return send_message_file(*opened.file);
}

TEST_F(Output, MessageFileLinesAreSentInPiecesOf127) {
  com_port = 1;
  // The reads give 127, 127 and 46 characters, the last with the line feed. The pieces join
  // without a break, as only the file's own line feed ends the line.
  EXPECT_EQ(send_file(*this, std::string(300, 'a') + "\r\n"), 3u);
  EXPECT_EQ(machine().stdout_bytes(), std::string(300, 'a') + "\n");
  std::string pieces = machine().transmitted();
  EXPECT_EQ(pieces, std::string(300, 'a') + "\r\n");
}

TEST_F(Output, MessageFileLineOfExactly127CountsTwice) {
  // The first read is filled by the 127 characters, and the line feed alone makes a second piece.
  EXPECT_EQ(send_file(*this, std::string(127, 'b') + "\n"), 2u);
  EXPECT_EQ(machine().stdout_bytes(), std::string(127, 'b') + "\n");
}

TEST_F(Output, MessageFileLastLineWithoutLineFeedIsNotSent) {
  EXPECT_EQ(send_file(*this, "one\r\ntwo"), 1u);
  EXPECT_EQ(machine().stdout_bytes(), "one\n");
  EXPECT_EQ(send_file(*this, ""), 0u);
}

TEST_F(Output, MessageFileLastLineOf127WithoutLineFeedIsNotSent) {
  EXPECT_EQ(send_file(*this, "one\n" + std::string(127, 'c')), 1u);
  EXPECT_EQ(machine().stdout_bytes(), "one\n");
  // 130 bytes: the first 127 are sent, the unterminated rest is not.
  EXPECT_EQ(send_file(*this, std::string(127, 'd') + "eee"), 1u);
  // Standard output accumulates over both sends, so the line from the first file still stands in
  // front.
  EXPECT_EQ(machine().stdout_bytes(), "one\n" + std::string(127, 'd'));
}

TEST_F(Output, MessageFileTextIsNeverAFormat) {
  // Byte 1Ah ends the text, so the line after it is neither sent nor counted.
  EXPECT_EQ(send_file(*this,
                      "100%s sure %n\r\n\x1A"
                      "after the end\r\n"),
            1u);
  EXPECT_EQ(machine().stdout_bytes(), "100%s sure %n\n");
}

}  // namespace
}  // namespace ringsec
