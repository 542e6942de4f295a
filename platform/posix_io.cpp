#include "platform/posix_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

// The errno of the call that failed before a close on the way out is
// kept for whoever reports it. A close that a signal interrupts has closed
// the descriptor all the same on Linux: it is not made again.
void OwnedFd::reset(int fd) {
  if (fd_ >= 0) {
    int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

OwnedFd open_retrying(const char* path, int flags, unsigned mode) {
  return OwnedFd(retrying([&] { return ::open(path, flags, static_cast<mode_t>(mode)); }));
}

std::int64_t monotonic_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::uint64_t monotonic_ms() {
  return static_cast<std::uint64_t>(monotonic_ns() / 1'000'000);
}

}  // namespace platform
