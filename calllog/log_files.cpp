#include "calllog/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/dos_path.h"
#include "platform/posix_io.h"

namespace ringsec::calllog {

OpenedLog open_log(const std::string& dir, const char* dos_path) {
  OpenedLog log;
  log.host_path = platform::resolve_dos_path(dir, dos_path);
  if (log.host_path.empty()) {
    log.error = platform::Fault{platform::FaultKind::Failed, 0};
    return log;
  }
  // Without waiting: a FIFO in the log's place must not hold the reader.
  platform::OwnedFd fd =
      platform::open_retrying(log.host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (!fd) {
    int error = errno;
    log.error = platform::fault_of_open_errno(error);
    // Only a name that is not there at all is missing: a link to nothing,
    // or a loop, is a log that cannot be read.
    struct stat link;
    if (error == ELOOP ||
        (error == ENOENT && lstat(log.host_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))) {
      log.error = platform::Fault{platform::FaultKind::Failed, error};
    }
    return log;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    log.error = platform::Fault{platform::FaultKind::Failed, errno};
    return log;
  }
  if (!S_ISREG(st.st_mode)) {
    log.error = platform::Fault{platform::FaultKind::NotAFile, 0};
    return log;
  }
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  log.written = Written{local.tm_year + 1900, local.tm_mon + 1};
  log.size = st.st_size;
  log.descriptor = fd.get();
  log.file = std::make_unique<platform::DosFile>(std::move(fd), false, false);
  return log;
}

std::unique_ptr<platform::DosFile> OpenedLog::another_reader() const {
  if (!file) return nullptr;
  platform::OwnedFd copy(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  if (!copy) return nullptr;
  return std::make_unique<platform::DosFile>(std::move(copy), false, false);
}

std::string open_problem(const OpenedLog& log) {
  if (log.host_path.empty()) return "on a drive that dosdevices/ does not map";
  switch (log.error.kind) {
    case platform::FaultKind::NotFound:
      return "not found";
    case platform::FaultKind::NotAFile:
      return log.error.system_error != 0 ? log.error.system_text() : "not a regular file";
    case platform::FaultKind::Denied:
      return std::string("no right to read it (") + log.error.system_text() + ")";
    default:
      if (log.error.system_error == ENOENT) return "a link that leads nowhere";
      return std::string("cannot be read (") + log.error.system_text() + ")";
  }
}

}  // namespace ringsec::calllog
