#include "platform/key_decoder.h"

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t BACKSPACE = 0x08;

constexpr std::uint8_t SCAN_UP = 0x48;
constexpr std::uint8_t SCAN_DOWN = 0x50;
constexpr std::uint8_t SCAN_LEFT = 0x4B;
constexpr std::uint8_t SCAN_RIGHT = 0x4D;
constexpr std::uint8_t SCAN_HOME = 0x47;
constexpr std::uint8_t SCAN_END = 0x4F;
constexpr std::uint8_t SCAN_PGUP = 0x49;
constexpr std::uint8_t SCAN_PGDN = 0x51;
constexpr std::uint8_t SCAN_INS = 0x52;
constexpr std::uint8_t SCAN_DEL = 0x53;
constexpr std::uint8_t SCAN_F1 = 0x3B;  // F1 to F10 follow in order
constexpr std::uint8_t SCAN_F11 = 0x85;
constexpr std::uint8_t SCAN_F12 = 0x86;
// Ctrl-2 on the PC gives NUL with this scan code, so a NUL typed at the
// terminal arrives as an extended key and never as half of one.
constexpr std::uint8_t SCAN_CTRL_2 = 0x03;
constexpr std::uint8_t UNKNOWN = 0x00;

// Keys named by the final letter of "ESC [" or "ESC O" sequences.
std::uint8_t scan_of_letter(std::uint8_t letter) {
  switch (letter) {
    case 'A':
      return SCAN_UP;
    case 'B':
      return SCAN_DOWN;
    case 'C':
      return SCAN_RIGHT;
    case 'D':
      return SCAN_LEFT;
    case 'H':
      return SCAN_HOME;
    case 'F':
      return SCAN_END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<std::uint8_t>(SCAN_F1 + (letter - 'P'));
    default:
      return UNKNOWN;
  }
}

// Keys of the "ESC [ n ~" form, by n.
std::uint8_t scan_of_number(int n) {
  switch (n) {
    case 1:
    case 7:
      return SCAN_HOME;
    case 2:
      return SCAN_INS;
    case 3:
      return SCAN_DEL;
    case 4:
    case 8:
      return SCAN_END;
    case 5:
      return SCAN_PGUP;
    case 6:
      return SCAN_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(SCAN_F1 + (n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint8_t>(SCAN_F1 + 5 + (n - 17));
    case 23:
      return SCAN_F11;
    case 24:
      return SCAN_F12;
    default:
      return UNKNOWN;
  }
}

// Alt with a printable key: the PC keyboard gives 0 and the scan code of
// the key the character is on (US layout; Shift does not change it).
std::uint8_t scan_of_alt_key(std::uint8_t byte) {
  static constexpr char LETTER_ROWS[] = "qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./";
  constexpr std::uint8_t FIRST_LETTER_SCAN = 0x10;  // Alt+Q
  constexpr std::uint8_t SCAN_ALT_1 = 0x78;         // Alt+1 to Alt+9, Alt+0, Alt+-, Alt+=
  static constexpr char SHIFTED[] = "!@#$%^&*()_+{}:\"~|<>?";
  static constexpr char UNSHIFTED[] = "1234567890-=[];'`\\,./";
  if (byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
  for (std::size_t i = 0; SHIFTED[i] != '\0'; ++i) {
    if (byte == static_cast<std::uint8_t>(SHIFTED[i]))
      byte = static_cast<std::uint8_t>(UNSHIFTED[i]);
  }
  if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(SCAN_ALT_1 + (byte - '1'));
  if (byte == '0') return SCAN_ALT_1 + 9;
  if (byte == '-') return SCAN_ALT_1 + 10;
  if (byte == '=') return SCAN_ALT_1 + 11;
  for (std::size_t i = 0; i + 1 < sizeof LETTER_ROWS; ++i) {
    if (LETTER_ROWS[i] != '\0' && byte == static_cast<std::uint8_t>(LETTER_ROWS[i])) {
      return static_cast<std::uint8_t>(FIRST_LETTER_SCAN + i);
    }
  }
  return UNKNOWN;
}

// The first number of a parameter string, or -1 when it has none.
int first_parameter(const std::string& params) {
  int n = -1;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = (n < 0 ? 0 : n * 10) + (c - '0');
    if (n > 9999) return -1;
  }
  return n;
}

}  // namespace

std::uint8_t KeyDecoder::pop_key() {
  if (keys_.empty()) return 0;
  std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::extended(std::uint8_t scan) {
  keys_.push_back(0);
  keys_.push_back(scan);
}

void KeyDecoder::ordinary(std::uint8_t byte) {
  if (byte == ESC) {
    state_ = State::Escape;
  } else if (byte == 0x00) {
    // Before the erase test: a terminal without an erase character has
    // VERASE 0, and NUL is no backspace there.
    extended(SCAN_CTRL_2);
  } else if (byte == erase_ || byte == 0x7F || byte == BACKSPACE) {
    keys_.push_back(BACKSPACE);
  } else if (byte < 0x80) {
    keys_.push_back(byte);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    state_ = State::Utf8;
    utf8_length_ = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    utf8_needed_ = utf8_length_ - 1;
    code_point_ = byte & (0xFFu >> (utf8_length_ + 1));
  }
  // Any other byte is no valid start of a UTF-8 character: dropped.
}

void KeyDecoder::feed(std::uint8_t byte) {
  switch (state_) {
    case State::Ground:
      ordinary(byte);
      return;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        params_.clear();
      } else if (byte == 'O') {
        state_ = State::Ss3;
      } else if (byte == ' ') {
        state_ = State::Ground;
        keys_.push_back(byte);  // Alt+Space: the PC keyboard gives the space
      } else if (byte > 0x20 && byte <= 0x7E) {
        // ESC and a printable byte together: the terminal's Alt+key, which
        // the PC keyboard gives as an extended key.
        state_ = State::Ground;
        extended(scan_of_alt_key(byte));
      } else {
        // ESC before a control key: the Escape key, then that key.
        state_ = State::Ground;
        keys_.push_back(ESC);
        ordinary(byte);
      }
      return;
    case State::Csi:
      if (byte == '[' && params_.empty()) {
        state_ = State::LinuxFunction;  // the Linux console's "ESC [ [ A" for F1
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (params_.size() < 32) params_.push_back(static_cast<char>(byte));
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Ground;
        finish_csi(byte);
      } else {
        // A control byte cuts the sequence off; that byte is a key itself.
        state_ = State::Ground;
        extended(UNKNOWN);
        ordinary(byte);
      }
      return;
    case State::Ss3:
      state_ = State::Ground;
      if (byte >= 0x40 && byte <= 0x7E) {
        extended(scan_of_letter(byte));
      } else {
        extended(UNKNOWN);
        ordinary(byte);
      }
      return;
    case State::LinuxFunction:
      state_ = State::Ground;
      if (byte >= 'A' && byte <= 'E') {
        extended(static_cast<std::uint8_t>(SCAN_F1 + (byte - 'A')));
      } else {
        extended(UNKNOWN);
        if (byte < 0x20 || byte > 0x7E) ordinary(byte);
      }
      return;
    case State::Utf8:
      if ((byte & 0xC0) != 0x80) {
        state_ = State::Ground;  // a cut-off character is dropped
        ordinary(byte);
        return;
      }
      code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
      if (--utf8_needed_ == 0) {
        state_ = State::Ground;
        finish_utf8();
      }
      return;
  }
}

void KeyDecoder::finish_csi(std::uint8_t final_byte) {
  if (final_byte == '~') {
    extended(scan_of_number(first_parameter(params_)));
  } else if (params_.empty() || params_[0] == '1') {
    // "ESC [ A", or with modifiers "ESC [ 1 ; 5 A"
    extended(scan_of_letter(final_byte));
  } else {
    extended(UNKNOWN);
  }
}

void KeyDecoder::finish_utf8() {
  // Overlong forms, surrogates and code points past Unicode are not
  // characters.
  static constexpr std::uint32_t MINIMUM[5] = {0, 0, 0x80, 0x800, 0x10000};
  std::uint32_t cp = code_point_;
  if (cp < MINIMUM[utf8_length_] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
  int byte = cp437_from_unicode(static_cast<char32_t>(cp));
  if (byte >= 0) keys_.push_back(static_cast<std::uint8_t>(byte));
}

void KeyDecoder::settle() {
  switch (state_) {
    case State::Ground:
      return;
    case State::Escape:
      keys_.push_back(ESC);
      break;
    case State::Csi:
      // "ESC [" and nothing after it is Alt+[, not a sequence.
      extended(params_.empty() ? scan_of_alt_key('[') : UNKNOWN);
      break;
    case State::Ss3:
      extended(scan_of_alt_key('O'));  // Alt+Shift+O
      break;
    case State::LinuxFunction:
      extended(UNKNOWN);
      break;
    case State::Utf8:
      break;
  }
  state_ = State::Ground;
}

}  // namespace platform
