/*
 * Makes bytes fit to display, either escaped into a string, up to four characters a byte, or
 * blanked in place.
 */
#include "platform/escaped_text.h"

namespace platform {

void append_escaped_byte(std::string& out, unsigned char byte) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  if (byte >= 0x20 && byte < 0x7F) {
    out += static_cast<char>(byte);
    return;
  }
  out += "\\x";
  out += HEX[byte >> 4];
  out += HEX[byte & 0xF];
}

std::string escaped_bytes(std::string_view bytes, Backslash backslash) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // With Doubled, a literal \x41 becomes \\x41, which cannot be mistaken for an escaped byte.
    if (c == '\\' && backslash == Backslash::Doubled) out += '\\';
    append_escaped_byte(out, static_cast<unsigned char>(c));
  }
  return out;
}

void blank_control_bytes(char* text) {
  for (char* at = text; *at != '\0'; ++at) {
    // Where char is signed, bytes from 80h up would otherwise compare below 20h and be blanked.
    auto byte = static_cast<unsigned char>(*at);
    if (byte < 0x20 || byte == 0x7F) *at = ' ';
  }
}

}  // namespace platform
