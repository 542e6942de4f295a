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

// Makes `call` again for as long as it fails with EINTR. Only for a call
// that does not wait on another party: a wait that a termination signal
// must cut short looks at EINTR itself.
template <typename Call>
auto retrying(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// open(2), made again while a signal interrupts it. Owns nothing when the
// open failed; errno then says why.
OwnedFd open_retrying(const char* path, int flags, unsigned mode = 0);

// The monotonic clock, in nanoseconds and in milliseconds: only
// differences count.
std::int64_t monotonic_ns();
std::uint64_t monotonic_ms();

}  // namespace platform
