// How the POSIX parts of the platform call the system: a descriptor owned
// by one place at a time, calls made again where a signal cut them short,
// and the monotonic clock their deadlines are measured on.
#pragma once

#include <cerrno>
#include <cstdint>

namespace platform {

// An open descriptor and the duty to close it: closed when its owner ends,
// handed on by moving. -1 owns nothing.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the one held, and holds `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// How often a call that a signal interrupts is made again: a signal that
// comes without end (or a fault that looks like one) must not hold the
// process.
inline constexpr int RETRY_LIMIT = 100;

bool termination_signal_noted();

// Makes `call` again while it fails with EINTR: RETRY_LIMIT times at
// most, and not once a termination signal has been noted, so that the call
// can end. The last result, with errno EINTR, then stands as a failure.
// Only for a call that does not wait on another party: a wait that a
// termination signal must cut short looks at EINTR itself.
template <typename Call>
auto retrying(Call call) {
  for (int tries = 1;; ++tries) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
    if (tries >= RETRY_LIMIT || termination_signal_noted()) return result;
  }
}

// open(2), made again while a signal interrupts it. Owns nothing when the
// open failed; errno then says why.
OwnedFd open_retrying(const char* path, int flags, unsigned mode = 0);

// Opens /dev/null in the place of each of standard input, output and error
// that the process was started without: the next file opened would take
// that number and receive what is meant for the screen. Every program
// calls it first, before anything else is opened.
void open_closed_standard_handles();

// The monotonic clock, in nanoseconds and in milliseconds: only
// differences count.
std::int64_t monotonic_ns();
std::uint64_t monotonic_ms();

}  // namespace platform
