/*
 * Turns attributes and single bytes into terminal output through a colour table and the code page
 * 437 conversion, keeping no state between calls.
 */
#include "platform/terminal_text.h"

#include "platform/cp437.h"

namespace platform {
namespace {

// PC colour numbers in ANSI order: PC 1 is blue, ANSI 1 red.
constexpr int ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string glyph(std::uint8_t byte) {
  char utf8[4];
  std::size_t n = cp437_to_utf8(byte, utf8);
  return std::string(utf8, n);
}

}  // namespace

std::string sgr_for_attribute(std::uint8_t attribute) {
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;
  // Attribute 1Eh has foreground 14 and background 1: 90 + 3 and 40 + 4 give ESC[0;93;44m. The
  // leading 0 clears what an earlier sequence set, and the attribute's top bit is dropped.
  int fg_code = fg < 8 ? 30 + ANSI_OF_PC[fg] : 90 + ANSI_OF_PC[fg - 8];
  int bg_code = 40 + ANSI_OF_PC[bg];
  return "\x1b[0;" + std::to_string(fg_code) + ";" + std::to_string(bg_code) + "m";
}

std::string console_bytes(std::uint8_t byte) {
  switch (byte) {
    case 0x07:
    case 0x08:
    case 0x0A:
    case 0x0D:
      return std::string(1, static_cast<char>(byte));
    default:
      return glyph(byte);
  }
}

std::string terminal_stdout_bytes(std::uint8_t byte) {
  switch (byte) {
    case 0x0A:
      return "\r\n";
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0D:
    case 0x1B:
      return std::string(1, static_cast<char>(byte));
    default:
      return glyph(byte);
  }
}

}  // namespace platform
