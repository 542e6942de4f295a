#include "platform/system_log.h"

#include <syslog.h>

namespace platform {

void log_system_error(const char* ident, const std::string& message) {
  openlog(ident, LOG_PID, LOG_DAEMON);
  syslog(LOG_ERR, "%s", message.c_str());
  closelog();
}

}  // namespace platform
