// Turns the bytes a terminal sends for key presses into the keys of a PC
// keyboard: Enter as 0Dh, the erase key as 08h, cursor and function keys
// (escape sequences) and Alt with a printable key (ESC and that byte) as 0
// followed by the key's scan code, UTF-8 characters as their code page 437
// byte.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace platform {

class KeyDecoder {
 public:
  // `erase` is the terminal's erase character (VERASE).
  explicit KeyDecoder(std::uint8_t erase = 0x7F) : erase_(erase) {}

  // One byte from the terminal; finished keys join the queue.
  void feed(std::uint8_t byte);
  // No further byte came within the short wait: a lone ESC is the Escape
  // key, a cut-off sequence an unknown key, a cut-off UTF-8 character
  // nothing.
  void settle();
  // A key is started but not finished, so the next byte decides it.
  bool incomplete() const { return state_ != State::Ground; }

  bool has_key() const { return !keys_.empty(); }
  std::uint8_t pop_key();

 private:
  enum class State { Ground, Escape, Csi, Ss3, LinuxFunction, Utf8 };

  void finish_csi(std::uint8_t final_byte);
  void finish_utf8();
  void extended(std::uint8_t scan);
  void ordinary(std::uint8_t byte);

  std::uint8_t erase_;
  State state_ = State::Ground;
  std::string params_;            // parameter bytes of a CSI sequence
  std::uint32_t code_point_ = 0;  // UTF-8 character being gathered
  int utf8_needed_ = 0;
  int utf8_length_ = 0;
  std::deque<std::uint8_t> keys_;
};

}  // namespace platform
