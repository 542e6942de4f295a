#include "platform/system_log.h"

#include <syslog.h>

#include <cstdint>

#include "platform/escaped_text.h"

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
  openlog(ident, LOG_PID, LOG_DAEMON);
  syslog(priority_of(level), "%s", printable_log_text(message).c_str());
  closelog();
}

void log_system_error(const char* ident, const std::string& message) {
  log_system(ident, SystemLogLevel::Error, message);
}

}  // namespace platform
