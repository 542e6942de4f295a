// What the terminal receives for the local console and for standard output:
// PC text attributes as SGR sequences, bytes of code page 437 as UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The SGR sequence for a PC text attribute: foreground in the low four bits
// (8 to 15 bright), background in the next three.
std::string sgr_for_attribute(std::uint8_t attribute);

// A byte drawn at the console: the bell, backspace, carriage return and
// line feed act; every other byte is its code page 437 glyph.
std::string console_bytes(std::uint8_t byte);

// A byte of standard output on a terminal in DOS text mode: a line feed
// returns to column 1, control bytes that terminals act on (and escape
// sequences) pass, every other byte is its code page 437 glyph.
std::string terminal_stdout_bytes(std::uint8_t byte);

}  // namespace platform
