// What the caller's line receives for the bytes the system sends it, and
// how long it may keep them waiting: shared by the real serial line and
// the test platform's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The character set of the caller's terminal, which the node's answering
// script names in the environment: code page 437, as BBS terminals expect,
// unless it asks for UTF-8.
enum class LineCharset { Cp437, Utf8 };
inline constexpr char CALLER_CHARSET_VARIABLE[] = "RINGSEC_CALLER_CHARSET";

// UTF-8 for "UTF-8" in any letter case; code page 437 for every other value
// and for none (null).
LineCharset line_charset_named(const char* value);

// The bytes of the line for one byte the system sends, in `out` (room for
// 3); their count. Bytes below 80h (controls, escape sequences, text) go as
// they are; from 80h up, a UTF-8 line gets the UTF-8 form of the byte's
// code page 437 character.
std::size_t line_bytes(std::uint8_t byte, LineCharset charset, std::uint8_t* out);

// The waits for room on the line: each byte of the line's `per_byte_ms` at
// most, and all of one call's `per_call_ms` at most in all.
class LineWaits {
 public:
  LineWaits(std::uint64_t per_byte_ms, std::uint64_t per_call_ms)
      : per_byte_ms_(per_byte_ms), left_ms_(per_call_ms) {}
  // How long the byte whose wait begins now may wait; 0 once the call's
  // waits are spent.
  std::uint64_t allowed_ms() const { return left_ms_ < per_byte_ms_ ? left_ms_ : per_byte_ms_; }
  // A wait for room that lasted `ms`.
  void waited(std::uint64_t ms) { left_ms_ = ms < left_ms_ ? left_ms_ - ms : 0; }

 private:
  std::uint64_t per_byte_ms_;
  std::uint64_t left_ms_;
};

}  // namespace platform
