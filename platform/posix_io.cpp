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

// A parent may start the program with standard input, output or error
// closed; the next file opened would then take that number and receive the
// screen's copy of the caller's text. Each closed one is /dev/null instead.
void open_closed_standard_handles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    OwnedFd null_fd = open_retrying("/dev/null", O_RDWR);
    if (!null_fd) return;
    // The lowest free number: the handle itself, which is to stay open.
    if (null_fd.get() == fd) {
      null_fd.release();
    } else {
      dup2(null_fd.get(), fd);
    }
  }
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
