#include "tryout/dry_run_platform.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/posix_io.h"

namespace ringsec::tryout {
namespace {

std::string error_text(int error) {
  return std::strerror(error);
}

// Why a file that does not exist could not be created in the folder of
// `place`.
std::string creation_refused(const platform::DosPlace& place) {
  if (faccessat(place.folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    platform::DosPlace folder;
    folder.folder = platform::OwnedFd(fcntl(place.folder.get(), F_DUPFD_CLOEXEC, 0));
    folder.name.assign(1, '.');
    return "the folder " + folder.host_path() + ": " + error_text(errno);
  }
  return std::string();
}

// Why a path leads nowhere that could be opened.
std::string unreached(const platform::DosPlace& place) {
  switch (place.fault.kind) {
    case platform::FaultKind::NotFound:
      return place.folder ? error_text(ENOENT) + ": " + place.host_path()
                          : std::string("no such drive");
    case platform::FaultKind::Untrusted:
      return "not used as root: " + place.why;
    default:
      return error_text(place.fault.system_error) + ": " + place.host_path();
  }
}

// The group whose members may read and write a device node, if any.
std::string group_with_access(const struct stat& st) {
  // Both bits are needed: mode 0660 names the group, while 0620 gives an empty string because
  // members could write but not read.
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return std::string();
  if (const group* g = getgrgid(st.st_gid)) return g->gr_name;
  return "group " + std::to_string(st.st_gid);
}

}  // namespace

DryRunPlatform::OpenAttempt DryRunPlatform::try_open(const char* dos_path, platform::OpenMode mode,
                                                     platform::Sharing sharing) {
  OpenAttempt attempt;
  platform::DosPlace place = platform::locate_dos_path(installation(), dos_path);
  attempt.host_path = place.host_path();
  if (!place.found()) {
    attempt.reason = unreached(place);
    return attempt;
  }
  struct stat st;
  if (mode == platform::OpenMode::AppendText &&
      fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
      errno == ENOENT) {
    if (place.through_link) {
      attempt.reason = "a link that leads nowhere";
      return attempt;
    }
    attempt.reason = creation_refused(place);
    attempt.opens = attempt.reason.empty();
    attempt.would_create = attempt.opens;
    return attempt;
  }
  errno = 0;
  platform::OpenResult opened = platform::open_place(place, mode, sharing);
  int error = opened.error.system_error != 0 ? opened.error.system_error : errno;
  if (opened) {
    attempt.opens = true;
    return attempt;
  }
  attempt.missing = opened.error.kind == platform::FaultKind::NotFound;
  switch (opened.error.kind) {
    case platform::FaultKind::SharingViolation:
      attempt.reason = "another program holds it locked";
      break;
    case platform::FaultKind::Denied:
    case platform::FaultKind::NotAFile:
      if (fstatat(place.folder.get(), place.name.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode)) {
        attempt.reason = S_ISDIR(st.st_mode) ? error_text(EISDIR) : "not a regular file";
        break;
      }
      [[fallthrough]];
    default:
      attempt.reason = error != 0 ? error_text(error) : "it cannot be opened";
      break;
  }
  return attempt;
}

DryRunPlatform::SerialDevice DryRunPlatform::describe_serial_port(int com_number) const {
  SerialDevice port;
  platform::DosPlace place = platform::serial_device_place(installation(), com_number);
  // Named as the sysop knows it: the entry of dosdevices/, or the default.
  const std::string entry = "dosdevices/com" + std::to_string(com_number);
  struct stat st;
  port.entry = fstatat(installation().fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                   ? installation().name() + "/" + entry
                   : "/dev/ttyS" + std::to_string(com_number - 1);
  port.device = place.host_path();
  if (!place.found() || fstatat(place.folder.get(), place.name.c_str(), &st, 0) != 0) {
    port.problem = "missing: " + (place.found() ? error_text(errno) : unreached(place));
    return port;
  }
  if (!S_ISCHR(st.st_mode)) {
    port.problem = "not a terminal: not even a device";
    return port;
  }
  if (faccessat(place.folder.get(), place.name.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    port.problem = "not readable and writable by this user: " + error_text(errno);
    std::string group = group_with_access(st);
    if (!group.empty()) port.problem += " (members of group " + group + " have access)";
    return port;
  }
  // The controlling terminal of whoever opens it: for ringsec, the line the
  // call was answered on. Opening it here would only try this process's own.
  if (st.st_rdev == makedev(5, 0)) {
    port.answered_line = true;
    port.usable = true;
    return port;
  }
  // Opened as the real run opens it, and closed at once; nothing is sent.
  platform::OwnedFd fd = platform::open_at_place(place, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (!fd) {
    port.problem = "cannot be opened: " + error_text(errno);
    return port;
  }
  termios settings;
  bool terminal = isatty(fd.get()) && tcgetattr(fd.get(), &settings) == 0;
  fd.reset();
  if (!terminal) {
    port.problem = "not a terminal";
    return port;
  }
  port.usable = true;
  return port;
}

bool DryRunPlatform::installation_open_to_others() const {
  platform::OwnedFd folder(fcntl(installation().fd(), F_DUPFD_CLOEXEC, 0));
  // Up through "..", from the folder's own descriptor, to the root, which is
  // its own parent; bounded as the deepest path can be.
  for (int depth = 0; folder && depth < PATH_MAX / 2; ++depth) {
    struct stat here;
    if (fstat(folder.get(), &here) != 0 || (here.st_mode & S_IXOTH) == 0) return false;
    platform::OwnedFd parent(platform::retrying(
        [&] { return openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    struct stat above;
    if (!parent || fstat(parent.get(), &above) != 0) return false;
    if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) return true;
    folder = std::move(parent);
  }
  return false;
}

}  // namespace ringsec::tryout
