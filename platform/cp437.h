// Code page 437, the PC's character set, drawn as Unicode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The Unicode code point of the glyph that the PC draws for `byte`,
// control bytes included (0x01 is a smiling face, 0x7F a house).
char32_t cp437_glyph(std::uint8_t byte);

// Writes the UTF-8 form of the glyph of `byte` to `out` (room for 4);
// returns its length.
std::size_t cp437_to_utf8(std::uint8_t byte, char* out);

// The code page 437 byte of a Unicode code point, or -1 when it has none.
// Control glyphs are not mapped back: a key never arrives as one.
int cp437_from_unicode(char32_t code_point);

}  // namespace platform
