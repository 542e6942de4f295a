/*
 * Picks the caller's character set from a setting's text and turns each outgoing byte into the
 * bytes that set needs.
 */
#include "platform/caller_line.h"

#include "platform/cp437.h"

namespace platform {

LineCharset line_charset_named(const char* value) {
  static constexpr char UTF8[] = "UTF-8";
  if (value == nullptr) return LineCharset::Cp437;
  std::size_t i = 0;
  for (; value[i] != '\0'; ++i) {
    char c = value[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The length test comes first, so a longer value never reads past the array.
    if (i >= sizeof UTF8 - 1 || c != UTF8[i]) return LineCharset::Cp437;
  }
  // A mere prefix such as "UTF" stops at 3, not 5, and stays Cp437.
  return i == sizeof UTF8 - 1 ? LineCharset::Utf8 : LineCharset::Cp437;
}

std::size_t line_bytes(std::uint8_t byte, LineCharset charset, std::uint8_t* out) {
  if (byte < 0x80 || charset == LineCharset::Cp437) {
    out[0] = byte;
    return 1;
  }
  char utf8[4];
  std::size_t length = cp437_to_utf8(byte, utf8);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(utf8[i]);
  return length;
}

}  // namespace platform
