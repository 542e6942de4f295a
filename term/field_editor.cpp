/*
 * Runs a loop that takes one key at a time and changes the caller's buffer and the screen
 * together, so the text is NUL-terminated after every key.
 */
#include "term/field_editor.h"

#include <cstring>

#include "platform/platform.h"
#include "term/output.h"

namespace ringsec {
namespace {

constexpr std::uint8_t EXTENDED_KEY = 0x00;
constexpr std::uint8_t BACKSPACE = 0x08;
constexpr std::uint8_t ENTER = 0x0D;

std::uint8_t read_key_in_capitals() {
  std::uint8_t key = platform::current().console_read_key();
  if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
  return key;
}

// "C:\BBS\" becomes "C:\BBS", and a text of backslashes alone becomes empty.
void remove_trailing_backslashes(char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == '\\') text[--length] = '\0';
}

}  // namespace

void edit_field(char* text, std::uint8_t maximum) {
  // The length is a byte count: no field holds more than 49 characters.
  auto length = static_cast<std::uint8_t>(std::strlen(text));
  // The backspace and the blank cancel out: the text starts on the field's first column.
  local_printf("\b %s", text);
  for (;;) {
    std::uint8_t key = read_key_in_capitals();
    if (key == EXTENDED_KEY) {
      platform::current().console_read_key();  // the scan code: no edit key
      continue;
    }
    if (key == ENTER) break;
    if (key == BACKSPACE) {
      if (length > 0) {
        local_printf("\b\xB0\b");
        text[--length] = '\0';
      }
      continue;
    }
    // A text that came in longer than the maximum can only shrink at first: with 5 characters and
    // a maximum of 3, typing works again after three backspaces.
    if (key >= 0x20 && length < maximum) {
      local_putc(key);
      text[length++] = static_cast<char>(key);
      text[length] = '\0';
    }
  }
  remove_trailing_backslashes(text);
}

}  // namespace ringsec
