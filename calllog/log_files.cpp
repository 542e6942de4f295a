/*
 * Opens a log by its DOS path and words the reason when that fails. open_log always returns an
 * OpenedLog: `file` is set only when every step succeeded, and otherwise `error` holds the fault
 * that open_problem turns into text.
 */
#include "calllog/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/dos_path.h"
#include "platform/posix_io.h"

namespace ringsec::calllog {

OpenedLog open_log(const platform::Installation& installation, const char* dos_path) {
  OpenedLog log;
  platform::DosPlace place = platform::locate_dos_path(installation, dos_path);
  log.host_path = place.host_path();
  if (!place.found()) {
    log.error = place.fault;
    log.unmapped_drive = place.fault.kind == platform::FaultKind::NotFound && !place.folder;
    return log;
  }
  // Without waiting: a FIFO in the log's place must not hold the reader.
  platform::OwnedFd fd = platform::open_at_place(place, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!fd) {
    // Only a name that is not there at all is missing: a link to nothing
    // is a log that cannot be read.
    log.error = platform::fault_of_place_open(place, errno);
    return log;
  }
  struct stat st;
  // Asked of the descriptor, not the path, so that type, time and size are those of the very file
  // that will be read.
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
  // tm_year counts from 1900 and tm_mon from 0: 126 and 11 are December 2026.
  log.written = Written{local.tm_year + 1900, local.tm_mon + 1};
  log.size = st.st_size;
  // Noted before the next line moves `fd` away.
  log.descriptor = fd.get();
  log.file = std::make_unique<platform::DosFile>(std::move(fd), false, false);
  return log;
}

std::unique_ptr<platform::DosFile> OpenedLog::another_reader() const {
  if (!file) return nullptr;
  // The copy reaches the same open file even if its name has since gone to another, and is closed
  // on its own, but shares the file offset with the first.
  platform::OwnedFd copy(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  if (!copy) return nullptr;
  return std::make_unique<platform::DosFile>(std::move(copy), false, false);
}

std::string open_problem(const OpenedLog& log) {
  if (log.unmapped_drive) return "on a drive that dosdevices/ does not map";
  switch (log.error.kind) {
    case platform::FaultKind::NotFound:
      return "not found";
    case platform::FaultKind::NotAFile:
      // Without a system error the fault comes from a check of the file type, and there is no
      // system text to show.
      return log.error.system_error != 0 ? log.error.system_text() : "not a regular file";
    case platform::FaultKind::Denied:
      return std::string("no right to read it (") + log.error.system_text() + ")";
    default:
      // The name is there but what it points to is not; a missing name was NotFound above.
      if (log.error.system_error == ENOENT) return "a link that leads nowhere";
      return std::string("cannot be read (") + log.error.system_text() + ")";
  }
}

}  // namespace ringsec::calllog
