/*
 * Writes text byte by byte along two paths: one to the console alone, the other to standard output
 * and the caller. The printf-style functions format into a fixed buffer and hand it to local_puts,
 * show_and_log or send_text. Sending can throw CallEnded in the middle of a text, so what follows
 * the failing byte is not sent.
 */
#include "term/output.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "run/call_end.h"
#include "run/run_state.h"
#include "term/fossil.h"

namespace ringsec {
namespace {

constexpr std::uint8_t ESC = 0x1B;

bool is_ascii_letter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// The tests run upward and the first match decides: "7" (37h) gives 10, "A" (41h) gives 11 and "a"
// (61h) gives 3.
std::uint8_t colour_class(std::uint8_t c) {
  if (c < 0x30) return 14;  // control characters, space, marks: yellow
  if (c < 0x40) return 10;  // digits and marks: light green
  if (c < 0x61) return 11;  // at sign, capitals and marks: light cyan
  if (c < 0x80) return 3;   // small letters, marks and 7Fh: cyan
  return 7;                 // the upper half of code page 437: light grey
}

void local_putc(std::uint8_t c) {
  platform::Platform& p = platform::current();
  if (colour_echo) p.console_set_attribute(colour_class(c));
  p.console_put(c);
}

void local_puts(const char* text) {
  for (const char* s = text; *s != '\0'; ++s) {
    // The console gets a carriage return before each line feed, so callers write "\n" alone.
    if (*s == '\n') local_putc('\r');
    local_putc(static_cast<std::uint8_t>(*s));
  }
}

void local_printf(const char* format, ...) {
  char buffer[FORMAT_LIMIT + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  local_puts(buffer);
}

void transmit_to_caller(std::uint8_t byte) {
  if (!fossil_transmit(byte)) {
    throw CallEnded::lost_carrier("the caller stopped reading");
  }
  end_call_if_terminated();
}

namespace {

// The console shows the bare text; the reason, when there is one, follows it in square brackets in
// the system log only.
void show_and_log(const char* text, const char* why) {
  local_puts(text);
  if (why == nullptr) {
    platform::current().system_log_error(text);
    return;
  }
  std::string logged(text);
  logged += " [";
  logged += why;
  logged += "]";
  platform::current().system_log_error(logged.c_str());
}

}  // namespace

void local_error(const char* format, ...) {
  char buffer[FORMAT_LIMIT + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  show_and_log(buffer, nullptr);
}

void local_open_error(const platform::Fault& why, const char* format, ...) {
  char buffer[FORMAT_LIMIT + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  show_and_log(buffer, platform::open_failure_text(why));
}

void send_text(const char* text) {
  platform::Platform& p = platform::current();
  const auto* s = reinterpret_cast<const std::uint8_t*>(text);
  bool slow = false;
  // Only a first byte of SLOW_TYPING switches the pauses on, and it is not sent itself.
  if (*s == SLOW_TYPING) {
    slow = true;
    ++s;
  }
  // Starts afresh with every call, so an escape sequence must lie whole within one text to be
  // withheld whole.
  bool outside = true;
  for (; *s != '\0'; ++s) {
    std::uint8_t c = *s;
    if (c == ESC) outside = false;
    if (ansi_enabled || outside) {
      // Withheld bytes cost no pause; the others go out at eight a second at most.
      if (slow) p.wait_ms(SLOW_TYPING_PAUSE_MS);
      end_call_if_terminated();
      p.stdout_put(c);
      if (com_port != 0) {
        // Only the caller's copy gains the carriage return; standard output gets the line feed
        // alone.
        if (c == '\n') transmit_to_caller('\r');
        transmit_to_caller(c);
      }
    }
    // Done after the output step, so the letter that ends a sequence is withheld with it: without
    // ANSI, ESC, "[0;35m" and "X" send just "X".
    if (is_ascii_letter(c)) outside = true;
  }
}

void remote_printf(const char* format, ...) {
  char buffer[FORMAT_LIMIT + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  send_text(buffer);
}

unsigned send_message_file(platform::DosFile& file) {
  unsigned lines = 0;
  char line[REPORT_LINE_SIZE];
  for (;;) {
    platform::LineRead read = file.read_line(line, sizeof line);
    // Leaves before sending, so whatever the last read put in the buffer is dropped and not
    // counted.
    if (read.reached_end) break;
    send_text(line);
    ++lines;
  }
  return lines;
}

}  // namespace ringsec
