/*
 * Builds the summary in a fixed buffer, keeping length_ within CAPACITY and a zero at
 * text_[length_], where the next append starts.
 */
#include "run/call_summary.h"

#include <cstdarg>
#include <cstdio>

namespace ringsec {

void CallSummary::clear() {
  length_ = 0;
  text_[0] = '\0';
}

void CallSummary::append(const char* text) {
  while (length_ < CAPACITY && *text != '\0') text_[length_++] = *text++;
  text_[length_] = '\0';
}

void CallSummary::appendf(const char* format, ...) {
  if (length_ >= CAPACITY) return;
  va_list args;
  va_start(args, format);
  // vsnprintf cuts at the room left, which is exactly the rule.
  int n = std::vsnprintf(text_ + length_, CAPACITY + 1 - length_, format, args);
  va_end(args);
  // A failed format may have written some characters, so the terminator goes back to the old end.
  if (n < 0) {
    text_[length_] = '\0';
    return;
  }
  // vsnprintf returns the uncut length: at 195 characters, adding 10 makes length_ 200, not 205.
  std::size_t added = static_cast<std::size_t>(n);
  length_ = added < CAPACITY - length_ ? length_ + added : CAPACITY;
}

void CallSummary::setf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text_, CAPACITY + 1, format, args);
  va_end(args);
  // A failed format empties the summary instead of keeping the former text.
  if (n < 0) n = 0;
  length_ = static_cast<std::size_t>(n) < CAPACITY ? static_cast<std::size_t>(n) : CAPACITY;
  text_[length_] = '\0';
}

}  // namespace ringsec
