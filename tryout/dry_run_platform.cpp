/*
 * Probes what the real run would find on start-up, without leaving a trace: whether a DOS path
 * would open, and whether a COM port's device could be used. Both probes turn the DOS name into a
 * host path under the installation directory and report failure as text in a returned struct, not
 * as an error code. Cheap checks on the file system come first, and a real open is tried only
 * where it can neither create a file nor pick the wrong terminal.
 */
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

// A name without a slash lies in ".", and "/x" lies in "/", where cutting at the slash would leave
// an empty string.
std::string folder_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file that does not exist could not be created in its folder.
std::string creation_refused(const std::string& host) {
  std::string folder = folder_of(host);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return "the folder " + folder + ": " + error_text(errno);
  if (!S_ISDIR(st.st_mode)) return "the folder " + folder + ": " + error_text(ENOTDIR);
  // Adding an entry to a folder needs both write and search permission. AT_EACCESS asks for the
  // effective user, the identity an open is judged by.
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return "the folder " + folder + ": " + error_text(errno);
  }
  return std::string();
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
  std::string host = platform::resolve_dos_path(install_dir(), dos_path);
  if (host.empty()) {
    attempt.reason = "no such drive";
    return attempt;
  }
  struct stat st;
  // Only a missing file in append mode takes this path, because opening it would create it. Any
  // other stat failure goes on to the open below, which then supplies the reason.
  if (mode == platform::OpenMode::AppendText && stat(host.c_str(), &st) != 0 && errno == ENOENT) {
    attempt.reason = creation_refused(host);
    attempt.opens = attempt.reason.empty();
    attempt.would_create = attempt.opens;
    return attempt;
  }
  // Cleared so that an error left by the stat above is not reported for an open that fails without
  // setting one; zero then selects the general wording at the end.
  errno = 0;
  platform::OpenResult opened = platform::open_host_file(host, mode, sharing);
  int error = errno;
  if (opened) {
    attempt.opens = true;
    return attempt;
  }
  switch (opened.error.kind) {
    case platform::FaultKind::SharingViolation:
      attempt.reason = "another program holds it locked";
      break;
    case platform::FaultKind::Denied:
    case platform::FaultKind::NotAFile:
      // A directory or device gets a reason of its own; a regular file that was denied falls
      // through to the system's error text saved above.
      if (stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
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
  port.entry = platform::serial_device_path(install_dir(), com_number);
  char resolved[PATH_MAX];
  if (realpath(port.entry.c_str(), resolved) != nullptr) {
    port.device = resolved;
  } else {
    // A link to nothing: name what it points at.
    ssize_t n = readlink(port.entry.c_str(), resolved, sizeof resolved - 1);
    // readlink adds no terminator, so the string is built from the returned length.
    port.device = n > 0 ? std::string(resolved, static_cast<std::size_t>(n)) : port.entry;
  }
  struct stat st;
  if (stat(port.entry.c_str(), &st) != 0) {
    port.problem = "missing: " + error_text(errno);
    return port;
  }
  if (!S_ISCHR(st.st_mode)) {
    port.problem = "not a terminal: not even a device";
    return port;
  }
  if (faccessat(AT_FDCWD, port.entry.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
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
  platform::OwnedFd fd =
      platform::open_retrying(port.entry.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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

}  // namespace ringsec::tryout
