// The console key decoder: the bytes a terminal sends for key presses
// become the keys of a PC keyboard.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ringsec {
namespace {

using platform::KeyDecoder;

// Feeds the input without a pause, then calls settle() as if the wait for more bytes had run out.
// Without that call a trailing ESC would stay pending and give no key.
std::string decode(const std::string& input, std::uint8_t erase = 0x7F) {
  KeyDecoder decoder(erase);
  for (unsigned char c : input) decoder.feed(c);
  decoder.settle();
  // An extended key leaves pop_key() as two values, 0 and then the scan code, so the string may
  // hold NULs and one key press may add two characters.
  std::string keys;
  while (decoder.has_key()) keys.push_back(static_cast<char>(decoder.pop_key()));
  return keys;
}

// The NUL is built by count because a plain "\0" literal would convert to an empty string.
// ext(0x48) is the bytes 00 48; ext(0), two zero bytes, is what an unknown or cut-off sequence
// gives.
std::string ext(unsigned char scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}

// Shift and Ctrl parameters are ignored: "\x1b[1;5A" is plain up. An unknown sequence is swallowed
// up to its final byte, so "\x1b[99~x" gives ext(0) and x, with no stray 99~.
TEST(KeyDecoder, TranslatesTerminalKeysToPcKeys) {
  // Input and keys are std::string because both can contain NUL, where a const char* would end.
  struct Case {
    const char* name;
    std::string input;
    std::string keys;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x1b1"
  // would be one oversized escape, not ESC and 1. Characters beyond ASCII arrive as UTF-8 and
  // become code page 437 bytes, as C3 A9 becomes 82; those without a byte there are dropped.
  const std::vector<Case> cases = {
      {"enter", "\r", "\r"},
      {"letters pass", "aZ5", "aZ5"},
      {"DEL is backspace", "\x7f", "\x08"},
      {"Ctrl-H is backspace", "\x08", "\x08"},
      {"up", "\x1b[A", ext(0x48)},
      {"down", "\x1b[B", ext(0x50)},
      {"right", "\x1b[C", ext(0x4D)},
      {"left", "\x1b[D", ext(0x4B)},
      {"up in application mode", "\x1bOA", ext(0x48)},
      {"home", "\x1b[H", ext(0x47)},
      {"end", "\x1b[F", ext(0x4F)},
      {"home, vt form", "\x1b[1~", ext(0x47)},
      {"insert", "\x1b[2~", ext(0x52)},
      {"delete", "\x1b[3~", ext(0x53)},
      {"end, vt form", "\x1b[4~", ext(0x4F)},
      {"page up", "\x1b[5~", ext(0x49)},
      {"page down", "\x1b[6~", ext(0x51)},
      {"F1", "\x1bOP", ext(0x3B)},
      {"F4", "\x1bOS", ext(0x3E)},
      {"F1 of the Linux console", "\x1b[[A", ext(0x3B)},
      {"F5 of the Linux console", "\x1b[[E", ext(0x3F)},
      {"F5", "\x1b[15~", ext(0x3F)},
      {"F6", "\x1b[17~", ext(0x40)},
      {"F10", "\x1b[21~", ext(0x44)},
      {"F11", "\x1b[23~", ext(0x85)},
      {"F12", "\x1b[24~", ext(0x86)},
      {"ctrl-up", "\x1b[1;5A", ext(0x48)},
      {"shift-delete", "\x1b[3;2~", ext(0x53)},
      {"unknown sequence read whole", "\x1b[99~x", ext(0) + "x"},
      {"unknown private sequence", "\x1b[?1;2cx", ext(0) + "x"},
      {"lone escape", "\x1b", "\x1b"},
      {"alt-x", "\x1bx", ext(0x2D)},
      {"alt-s", "\x1bs", ext(0x1F)},
      {"alt-shift-s", "\x1bS", ext(0x1F)},
      {"alt-q, first of the letter rows", "\x1bq", ext(0x10)},
      {"alt-m, last letter", "\x1bm", ext(0x32)},
      {"alt-1",
       "\x1b"
       "1",
       ext(0x78)},
      {"alt-0",
       "\x1b"
       "0",
       ext(0x81)},
      {"alt-=", "\x1b=", ext(0x83)},
      {"alt-shift-1", "\x1b!", ext(0x78)},
      {"alt-], whose scan code is ESC's byte", "\x1b]", ext(0x1B)},
      {"alt-/", "\x1b/", ext(0x35)},
      {"alt-space is a space, as on the PC", "\x1b ", " "},
      {"alt-[ alone", "\x1b[", ext(0x1A)},
      {"alt-shift-o alone", "\x1bO", ext(0x18)},
      {"escape before a control key", "\x1b\r", "\x1b\r"},
      {"two escapes", "\x1b\x1b", "\x1b\x1b"},
      {"cut-off sequence", "\x1b[1", ext(0)},
      {"NUL is an extended key", std::string(1, '\0'), ext(0x03)},
      {"two keys in one read", "\x1b[A\x1b[B", ext(0x48) + ext(0x50)},
      {"e acute", "\xc3\xa9", "\x82"},
      {"u umlaut", "\xc3\xbc", "\x81"},
      {"sharp s", "\xc3\x9f", "\xe1"},
      {"light shade", "\xe2\x96\x91", "\xb0"},
      {"euro sign has no byte",
       "a\xe2\x82\xac"
       "b",
       "ab"},
      {"four-byte character dropped",
       "\xf0\x9f\x98\x80"
       "b",
       "b"},
      {"stray continuation byte dropped",
       "\x80"
       "a",
       "a"},
      {"cut-off character dropped",
       "\xc3"
       "a",
       "a"},
      {"overlong form dropped",
       "\xe0\x81\x81"
       "a",
       "a"},
      {"cut-off character at the end", "\xc3", ""},
  };
  // Each case gets a new decoder, so a sequence cut off in one cannot run into the next. The name
  // tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(decode(c.input), c.keys) << c.name;
}

// Byte 0x17 is backspace only if the terminal names it as its erase character; otherwise it passes
// unchanged. An erase value of 0 must not turn NUL into backspace, and DEL stays backspace even
// then.
TEST(KeyDecoder, EraseCharacterOfTheTerminalIsBackspace) {
  EXPECT_EQ(decode("\x17", 0x17), "\x08");
  EXPECT_EQ(decode("\x17", 0x7F), "\x17");
  // A terminal without an erase character (stty erase undef) has VERASE 0.
  EXPECT_EQ(decode(std::string("\0\x7f", 2), 0x00), ext(0x03) + "\x08");
}

// The same two bytes without settle() between them are alt-s, 00 1F. Only the pause tells the two
// apart.
TEST(KeyDecoder, AnEscapeAloneWithinTheWaitStaysEscape) {
  KeyDecoder decoder;
  decoder.feed(0x1B);
  decoder.settle();  // nothing came within the short wait
  decoder.feed('s');
  EXPECT_EQ(decoder.pop_key(), 0x1B);
  EXPECT_EQ(decoder.pop_key(), 's');
  EXPECT_FALSE(decoder.has_key());
}

// After ESC and after [ the decoder reports incomplete() and offers no key, so a reader knows to
// wait for more. The final A completes the key by itself, without settle(), and both of its values
// are ready at once.
TEST(KeyDecoder, WaitsForTheRestOfAnEscapeSequence) {
  KeyDecoder decoder;
  decoder.feed(0x1B);
  EXPECT_TRUE(decoder.incomplete());
  EXPECT_FALSE(decoder.has_key());
  decoder.feed('[');
  EXPECT_TRUE(decoder.incomplete());
  decoder.feed('A');
  EXPECT_FALSE(decoder.incomplete());
  EXPECT_EQ(decoder.pop_key(), 0);
  EXPECT_EQ(decoder.pop_key(), 0x48);
  EXPECT_FALSE(decoder.has_key());
}

}  // namespace
}  // namespace ringsec
