// The one-line summary of a call: the time stamp, then the tokens that the
// stages append. It never holds more than 200 characters, whoever appends:
// what lies beyond is dropped, so it is always the first 200 characters of
// everything appended.
#pragma once

#include <cstddef>

namespace ringsec {

class CallSummary {
 public:
  static constexpr std::size_t CAPACITY = 200;

  void clear();
  void append(const char* text);
  // Formatted append; the format is always a literal of the system's own.
  void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Replaces the whole summary.
  void setf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const char* text() const { return text_; }
  std::size_t length() const { return length_; }

 private:
  char text_[CAPACITY + 1] = {};
  std::size_t length_ = 0;
};

}  // namespace ringsec
