// What the terminal receives for the local console and standard output:
// PC attributes as SGR sequences, code page 437 as UTF-8.
#include "platform/terminal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ringsec {
namespace {

TEST(TerminalText, AttributesBecomeSgrWithPcColourNumbers) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},  // light grey on black
      {0x01, "\x1b[0;34;40m"},  // PC blue is ANSI 4
      {0x04, "\x1b[0;31;40m"},  // PC red is ANSI 1
      {0x03, "\x1b[0;36;40m"},  // cyan
      {0x06, "\x1b[0;33;40m"},  // brown
      {0x0A, "\x1b[0;92;40m"},  // light green
      {0x0B, "\x1b[0;96;40m"},  // light cyan
      {0x0E, "\x1b[0;93;40m"},  // yellow
      {0x0F, "\x1b[0;97;40m"},  // white
      {0x08, "\x1b[0;90;40m"},  // dark grey
      {0x1F, "\x1b[0;97;44m"},  // white on blue
      {0x4E, "\x1b[0;93;41m"},  // yellow on red
      {0x8E, "\x1b[0;93;40m"},  // the blink bit is no colour
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::sgr_for_attribute(c.attribute), c.sgr) << int(c.attribute);
  }
}

TEST(TerminalText, ConsoleActsOnFourControlsAndDrawsEveryOtherByte) {
  EXPECT_EQ(platform::console_bytes(0x07), "\a");
  EXPECT_EQ(platform::console_bytes(0x08), "\b");
  EXPECT_EQ(platform::console_bytes(0x0D), "\r");
  EXPECT_EQ(platform::console_bytes(0x0A), "\n");
  EXPECT_EQ(platform::console_bytes('A'), "A");
  EXPECT_EQ(platform::console_bytes(0x09), "\u25CB");  // tab is a glyph here
  EXPECT_EQ(platform::console_bytes(0x1B), "\u2190");
  EXPECT_EQ(platform::console_bytes(0x7F), "\u2302");
  EXPECT_EQ(platform::console_bytes(0xB0), "\u2591");
  EXPECT_EQ(platform::console_bytes(0xFE), "\u25A0");
}

TEST(TerminalText, StandardOutputOnATerminalIsDosTextMode) {
  EXPECT_EQ(platform::terminal_stdout_bytes(0x0A), "\r\n");
  for (std::uint8_t passed : {0x07, 0x08, 0x09, 0x0D, 0x1B}) {
    EXPECT_EQ(platform::terminal_stdout_bytes(passed), std::string(1, static_cast<char>(passed)));
  }
  std::string sequence;
  for (unsigned char c : std::string("\x1b[0;35m")) sequence += platform::terminal_stdout_bytes(c);
  EXPECT_EQ(sequence, "\x1b[0;35m");
  EXPECT_EQ(platform::terminal_stdout_bytes(0x01), "\u263A");
  EXPECT_EQ(platform::terminal_stdout_bytes(0xC9), "\u2554");
  EXPECT_EQ(platform::terminal_stdout_bytes(0xFE), "\u25A0");
}

}  // namespace
}  // namespace ringsec
