/*
 * Fills a stream buffer from a descriptor, waiting in poll before each read so that no wait
 * outlasts a deadline fixed at construction.
 */
#include "platform/timed_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_io.h"

namespace platform {

TimedInput::TimedInput(int fd, unsigned limit_ms)
    : fd_(fd), deadline_ms_(monotonic_ms() + limit_ms) {}

TimedInput::int_type TimedInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    std::uint64_t now = monotonic_ms();
    if (now >= deadline_ms_) {
      ran_out_ = true;
      return traits_type::eof();
    }
    pollfd p{fd_, POLLIN, 0};
    // Worked out afresh on each pass, so interruptions don't extend the limit: with 5000 ms
    // allowed and 1200 gone, poll waits at most 3800.
    int ready = ::poll(&p, 1, static_cast<int>(deadline_ms_ - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return traits_type::eof();
    if (ready == 0) continue;  // the limit, found at the top
    ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return traits_type::eof();  // the end, or a fault that ends it
    // At least one byte was read, so the character returned below exists.
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }
}

}  // namespace platform
