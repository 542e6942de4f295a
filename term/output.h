// Text to the local console and to the caller.
//
// The local path (local_putc, local_printf) reaches the console only and
// colours each character by its class. The caller path (send_text,
// remote_printf) transmits to the caller and copies the same bytes to
// standard output; while the caller's terminal has not answered the ANSI
// probe, escape sequences are withheld from both copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos_file.h"

namespace ringsec {

// A formatted text holds at most this many characters; longer ones are cut.
inline constexpr std::size_t FORMAT_LIMIT = 199;
inline constexpr std::uint8_t SLOW_TYPING = 0x0F;
inline constexpr unsigned SLOW_TYPING_PAUSE_MS = 125;

// The console attribute of the colour class of `c`.
std::uint8_t colour_class(std::uint8_t c);

void local_putc(std::uint8_t c);
void local_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Plain text to the console, never a format.
void local_puts(const char* text);
// A local-only error message: shown as local_printf shows it, and given to
// the system log, where a sysop finds it when nobody is at the console
// (behind an answering program). local_open_error adds to the system log's
// copy alone why the open failed.
void local_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void local_open_error(const platform::Fault& why, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// One byte to the caller through the serial driver. A line that stopped
// taking bytes ends the call as a lost carrier; a termination signal noted
// meanwhile ends it as terminated.
void transmit_to_caller(std::uint8_t byte);

// Once a termination signal is noted, ends the call before the next byte.
void send_text(const char* text);
void remote_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends the lines of an open text file; returns how many were sent. A last
// line without a line feed is not sent.
unsigned send_message_file(platform::DosFile& file);

}  // namespace ringsec
