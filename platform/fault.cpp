#include "platform/fault.h"

#include <cerrno>
#include <cstring>

namespace platform {

const char* Fault::system_text() const {
  // A later strerror call may overwrite this text.
  return std::strerror(system_error);
}

Fault fault_of_open_errno(int error) {
  switch (error) {
    // Only a name that is not there is missing: a loop, a file where a
    // folder should be or a name too long is a path that cannot be used.
    case ENOENT:
      return Fault{FaultKind::NotFound, error};
    case EISDIR:
      return Fault{FaultKind::NotAFile, error};
    case EACCES:
    case EPERM:
    case EROFS:
      return Fault{FaultKind::Denied, error};
    default:
      return Fault{FaultKind::Failed, error};
  }
}

}  // namespace platform
