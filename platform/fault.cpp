/*
 * Sorts the errno of a failed open into the kind a caller acts on, keeping the number so that
 * system_text() can word it later.
 */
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
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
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
