#include "platform/system_log.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/escaped_text.h"
#include "platform/posix_io.h"

namespace platform {
namespace {

int priority_of(SystemLogLevel level) {
  switch (level) {
    case SystemLogLevel::Warning:
      return LOG_WARNING;
    case SystemLogLevel::Notice:
      return LOG_NOTICE;
    default:
      return LOG_ERR;
  }
}

// What opens a message on the console and says nothing in a log: the bell,
// line ends, blanks and the small square that marks an error.
bool is_lead_in(std::uint8_t c) {
  return c < 0x20 || c == ' ' || c == 0xFE;
}

// How long a message waits for room at the system log: a log daemon that
// stops reading must not hold a call, so past this the message is dropped.
constexpr int LOG_ROOM_WAIT_MS = 1000;

// "<PRIORITY>Mmm dd hh:mm:ss IDENT[PID]: TEXT", as syslog(3) writes it.
std::string log_datagram(const char* ident, int priority, const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local) == 0) stamp[0] = '\0';
  char head[128];
  std::snprintf(head, sizeof head, "<%d>%s %s[%d]: ", LOG_DAEMON | priority, stamp, ident,
                static_cast<int>(getpid()));
  return head + text;
}

// Sends one datagram to /dev/log without waiting longer than
// LOG_ROOM_WAIT_MS for room; a log that is not there drops it.
void send_to_log(const std::string& datagram) {
  OwnedFd sock(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!sock) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (retrying([&] {
        return connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
      }) != 0) {
    return;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    ssize_t sent = retrying([&] {
      return send(sock.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
    pollfd room{sock.get(), POLLOUT, 0};
    if (retrying([&] { return poll(&room, 1, LOG_ROOM_WAIT_MS); }) <= 0) return;
  }
}

}  // namespace

std::string printable_log_text(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_lead_in(static_cast<std::uint8_t>(text[start]))) ++start;
  std::string out;
  bool blank = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    auto c = static_cast<std::uint8_t>(text[i]);
    if (c == 0x07) continue;
    if (c < 0x20 || c == ' ') {
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    append_escaped_byte(out, c);
  }
  return out;
}

void log_system(const char* ident, SystemLogLevel level, const std::string& message) {
  send_to_log(log_datagram(ident, priority_of(level), printable_log_text(message)));
}

void log_system_error(const char* ident, const std::string& message) {
  log_system(ident, SystemLogLevel::Error, message);
}

}  // namespace platform
