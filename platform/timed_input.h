// A descriptor read as a stream that ends for its reader once a time limit
// has passed since it was made, however the bytes trickle in: a sender
// cannot hold the reader longer than that.
#pragma once

#include <cstdint>
#include <streambuf>

namespace platform {

class TimedInput final : public std::streambuf {
 public:
  // Reads `fd`, which stays open and owned by the caller.
  TimedInput(int fd, unsigned limit_ms);
  // Whether the stream ended at the time limit rather than at the end of
  // the input.
  bool ran_out() const { return ran_out_; }

 protected:
  int_type underflow() override;

 private:
  int fd_;
  std::uint64_t deadline_ms_;
  bool ran_out_ = false;
  char buffer_[512];
};

}  // namespace platform
