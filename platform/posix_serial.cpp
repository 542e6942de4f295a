#include "platform/posix_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/platform.h"
#include "platform/posix_io.h"
#include "platform/posix_termination.h"

namespace platform {
namespace {

// How long one wait for room in the output queue lasts before the line is
// checked for a hang-up again.
constexpr int TRANSMIT_POLL_MS = 200;

short poll_once(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  return retrying([&] { return ::poll(&p, 1, timeout_ms); }) > 0 ? p.revents : 0;
}

// The revents of `fd` for POLLOUT within `timeout_ms`; 0 when the time
// passed or a termination signal was noted first.
short wait_for_room(int fd, int timeout_ms) {
  pollfd p[2] = {{fd, POLLOUT, 0}, {termination_fd(), POLLIN, 0}};
  int n = ::poll(p, 2, timeout_ms);
  return n > 0 ? p[0].revents : 0;
}

}  // namespace

bool SerialLine::open(const std::string& device, LineCharset charset, LineWaits waits) {
  return open(locate_host_path(device), charset, waits);
}

bool SerialLine::open(const DosPlace& place, LineCharset charset, LineWaits waits) {
  if (fd_) return true;
  OwnedFd fd = open_at_place(place, O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios settings;
  if (!fd || !isatty(fd.get()) || tcgetattr(fd.get(), &settings) != 0) return false;
  original_ = settings;
  cfmakeraw(&settings);  // keeps the line speed
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~HUPCL;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd.get(), TCSANOW, &settings) != 0) return false;
  int lines;
  modem_lines_ = ioctl(fd.get(), TIOCMGET, &lines) == 0;
  fd_ = std::move(fd);
  charset_ = charset;
  waits_ = waits;
  gone_ = false;
  look_ahead_.reset();
  return true;
}

void SerialLine::close_line() {
  fd_.reset();
  look_ahead_.reset();
  run_.clear();
}

// A line without modem lines has carrier while its other end is open.
bool SerialLine::hung_up() {
  if (gone_ || !fd_) return true;
  if (modem_lines_) return false;
  if (poll_once(fd_.get(), POLLIN | POLLOUT, 0) & (POLLHUP | POLLERR | POLLNVAL)) gone_ = true;
  return gone_;
}

bool SerialLine::carrier_lost_now() {
  if (stalled_ || hung_up()) return true;
  if (!modem_lines_) return false;
  int lines;
  if (ioctl(fd_.get(), TIOCMGET, &lines) != 0) return false;
  return (lines & TIOCM_CD) == 0;
}

bool SerialLine::carrier() {
  send_pending();
  return !carrier_lost_now();
}

bool SerialLine::transmit(std::uint8_t byte) {
  if (stalled_) return false;
  // A line that has hung up is known by its writes (EIO), without a look
  // at it before each byte.
  if (gone_ || !fd_) return true;
  std::uint8_t bytes[3];
  run_.append(reinterpret_cast<const char*>(bytes), line_bytes(byte, charset_, bytes));
  return run_.size() < RUN_LIMIT || write_run();
}

bool SerialLine::send_pending() {
  if (stalled_) return false;
  return run_.empty() || write_run();
}

// Only the time spent waiting for room counts against the waits' bounds,
// and the per-byte bound runs from the last byte the line took.
bool SerialLine::write_run() {
  std::uint64_t waiting_since = 0;
  std::uint64_t give_up_at = 0;
  bool waiting = false;
  auto done_waiting = [&] {
    if (waiting) waits_.waited(monotonic_ms() - waiting_since);
    waiting = false;
  };
  auto give_up = [&](bool line_gone) {
    done_waiting();
    if (line_gone && !modem_lines_) gone_ = true;
    run_.clear();
    return true;
  };
  std::size_t done = 0;
  while (done < run_.size()) {
    if (gone_ || !fd_) return give_up(false);
    ssize_t n =
        retrying([&] { return ::write(fd_.get(), run_.data() + done, run_.size() - done); });
    if (n > 0) {
      done_waiting();
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (termination_signal_noted()) return give_up(false);
      const std::uint64_t now = monotonic_ms();
      if (!waiting) {
        waiting = true;
        waiting_since = now;
        give_up_at = now + waits_.allowed_ms();
      }
      if (now >= give_up_at) {
        done_waiting();
        stalled_ = true;
        run_.clear();
        return false;
      }
      const int timeout =
          static_cast<int>(std::min<std::uint64_t>(TRANSMIT_POLL_MS, give_up_at - now));
      short revents = wait_for_room(fd_.get(), timeout);
      if (revents & (POLLHUP | POLLERR | POLLNVAL)) return give_up(true);
      if (revents == 0 && carrier_lost_now()) return give_up(false);
      continue;
    }
    // EIO and the like: the other end has gone.
    return give_up(true);
  }
  run_.clear();
  return true;
}

bool SerialLine::data_ready() {
  send_pending();
  if (look_ahead_) return true;
  if (hung_up()) return false;
  std::uint8_t byte;
  ssize_t n = retrying([&] { return ::read(fd_.get(), &byte, 1); });
  if (n == 1) {
    look_ahead_ = byte;
    return true;
  }
  if (n == 0 || (n < 0 && errno == EIO)) {
    if (!modem_lines_) gone_ = true;
  }
  return false;
}

std::uint8_t SerialLine::receive() {
  if (!data_ready()) return 0;
  std::uint8_t byte = *look_ahead_;
  look_ahead_.reset();
  return byte;
}

void SerialLine::set_dtr(bool raised) {
  if (!fd_) return;
  send_pending();
  if (modem_lines_) {
    int dtr = TIOCM_DTR;
    ioctl(fd_.get(), raised ? TIOCMBIS : TIOCMBIC, &dtr);
    return;
  }
  // Without modem lines the only way to drop the line is to let go of it,
  // with its settings put back: a terminal (the console's own, for one) is
  // not left raw.
  if (!raised) {
    release();
    gone_ = true;
  }
}

void SerialLine::release() {
  if (!fd_) return;
  send_pending();
  // A real port's close waits up to half a minute for its output to drain.
  if (stalled_ || termination_signal_noted()) tcflush(fd_.get(), TCOFLUSH);
  termios restored = original_;
  restored.c_cflag &= ~HUPCL;
  tcsetattr(fd_.get(), TCSANOW, &restored);
  close_line();
}

}  // namespace platform
