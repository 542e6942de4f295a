/*
 * Runs edit_field on a scripted keyboard and an emulated console, checking both the text left in
 * the buffer and what was drawn. The keys and the cursor position must be set before the call,
 * because the editor reads keys until ENTER and throws once the script runs dry. One test compares
 * the raw byte stream case by case; the other looks at the resulting screen cells, their
 * attributes and the cursor.
 */
#include "term/field_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "run/run_state.h"
#include "term/output.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

using platform::TestPlatform;

class FieldEditor : public testing::Installation {
 protected:
  // Edits `initial` in a 50-byte field placed at column 39 of row 8, as the
  // setup screen places it; returns the text left in the buffer.
  std::string edit(const std::string& initial, std::uint8_t maximum, const std::string& keys) {
    // Filler other than zero, so that a missing terminator shows up as stray Z's in the returned
    // text.
    std::memset(buffer_, 'Z', sizeof buffer_);
    std::strcpy(buffer_, initial.c_str());
    machine().type_keys(keys);
    machine().console_goto(39, 8);
    edit_field(buffer_, maximum);
    return buffer_;
  }

  char buffer_[50];
};

struct EditCase {
  const char* what;
  const char* initial;
  std::uint8_t maximum;
  // A std::string because one script holds NUL bytes, which would end a plain C string early.
  std::string keys;
  const char* text;
  std::string drawn;  // every byte written to the console
};

TEST_F(FieldEditor, EditsAsTheKeysSay) {
  // Each drawing starts with "\b ", blanking the column left of the field. A backspace then draws
  // "\b\xB0\b": step back, shade the cell, step back again.
  const EditCase cases[] = {
      {"backspace on an empty text writes nothing", "", 40, "\b\b\r", "", "\b "},
      {"typed letters become capitals", "", 40, "ab1\r", "AB1", "\b AB1"},
      {"letters already there stay small", "c:\\bbs", 40, "x\r", "c:\\bbsX", "\b c:\\bbsX"},
      {"backspace draws a shade and steps back", "ABC", 40, "\b\bD\r", "AD",
       "\b ABC\b\xB0\b\b\xB0\bD"},
      {"the maximum holds", "", 3, "6135\r", "613", "\b 613"},
      {"a long text takes nothing until it is below the maximum", "ABCDE", 3, "X\b\bX\bX\r", "ABX",
       "\b ABCDE\b\xB0\b\b\xB0\b\b\xB0\bX"},
      {"trailing backslashes go on leaving", "", 40, "c:\\bbs\\\\\r", "C:\\BBS", "\b C:\\BBS\\\\"},
      {"backslashes alone leave the field empty", "", 40, "\\\\\\\r", "", "\b \\\\\\"},
      {"ESC, tab and other control keys are ignored", "A", 40, "\x1B\t\x01\x7F\x80\xFF\r",
       "A\x7F\x80\xFF", "\b A\x7F\x80\xFF"},
      {"an extended key is read whole and ignored", "", 40, std::string("\0S\0\x0D", 4) + "q\r",
       "Q", "\b Q"},
      {"a percent sign in the text is drawn as it stands", "100%s%n", 40, "\r", "100%s%n",
       "\b 100%s%n"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Console output piles up over the whole table, so only the bytes after this mark belong to
    // the current case.
    std::size_t before = machine().console_bytes().size();
    EXPECT_EQ(edit(c.initial, c.maximum, c.keys), c.text);
    EXPECT_EQ(machine().console_bytes().substr(before), c.drawn);
  }
}

// Traced by column: ":c:" fills 38 to 40, the editor blanks 38 and redraws "c:", two backspaces
// shade 40 and then 39, and B covers the shade at 39.
TEST_F(FieldEditor, RedrawsInPlaceAndColoursByClass) {
  colour_echo = true;
  machine().console_goto(38, 8);
  local_puts(":c:");
  std::strcpy(buffer_, "c:");
  machine().type_keys("\b\bb");
  machine().console_goto(39, 8);
  // Stops where the keyboard script runs out, in the middle of the edit.
  EXPECT_THROW(edit_field(buffer_, 40), std::logic_error);
  // No ENTER was read, yet the buffer already holds a terminated string.
  EXPECT_STREQ(buffer_, "B");
  const TestPlatform::Cell& blank = machine().cell(38, 8);
  EXPECT_EQ(blank.ch, ' ');
  EXPECT_EQ(blank.attribute, 14);
  EXPECT_EQ(machine().cell(39, 8).ch, 'B');
  EXPECT_EQ(machine().cell(39, 8).attribute, 11);
  EXPECT_EQ(machine().cell(40, 8).ch, 0xB0);
  EXPECT_EQ(machine().cell(40, 8).attribute, 7);
  EXPECT_EQ(machine().cursor_column(), 40);
  EXPECT_EQ(machine().cursor_row(), 8);
}

}  // namespace
}  // namespace ringsec
