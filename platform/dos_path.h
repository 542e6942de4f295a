// DOS paths on Linux. The installation directory holds `dosdevices/`, whose
// entries map drive letters ("c:") and serial ports ("com1") to this
// machine; `\` and `/` both separate components, and a component with no
// entry of its exact name is matched without regard to ASCII letter case.
//
// A path is found from descriptors, one component at a time: from the
// installation's (opened once, at the start), a drive's or the machine's
// root, each folder opened from the one before it and each name matched
// from its folder's own listing. Nothing is looked at by its name twice, so
// a folder renamed or a link swapped meanwhile cannot turn a path aside.
// Started as root on root's own installation, a link is followed, and a
// folder passed through, only where root alone can change it.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/fault.h"
#include "platform/posix_io.h"

namespace platform {

// Whom the finding of a path trusts.
enum class PathTrust {
  // The process is the installation's owner, or was never root: it reaches
  // what its user may reach, and nothing more.
  User,
  // Root, on root's own installation: every folder passed through is root's
  // and writable by no one else (a sticky folder of root's, as /tmp, is
  // passed too), every link followed is root's, and so is the file.
  RootAlone,
  // Root, finding the installation it is told of: a link on the way is
  // followed only where it is root's, so that a user who may rename in a
  // folder of the way cannot point root at another installation.
  RootsLinks,
};

// The installation directory, opened once. Every DOS path starts from its
// descriptor, or from a drive's reached from it.
class Installation {
 public:
  Installation() = default;
  // Opens `path` as a folder; the links in it, as the sysop named it, are
  // followed (started as root, only links of root's). Not open: `fault`
  // says why, and `why` in words where root would not follow a link.
  static Installation open(const std::string& path, Fault* fault = nullptr,
                           std::string* why = nullptr);

  bool is_open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  PathTrust trust() const { return trust_; }
  void set_trust(PathTrust trust) { trust_ = trust; }
  // The folder as this machine names it, for messages and the system log.
  const std::string& name() const { return name_; }
  // Another holder of the same folder, with the same trust.
  Installation duplicate() const;

 private:
  OwnedFd fd_;
  PathTrust trust_ = PathTrust::User;
  std::string name_;
};

// Where a path leads: the folder that holds its last name, open, and that
// name in it. The name is no link (a link in its place has been followed)
// and may not exist yet: a file to be created takes it as written.
struct DosPlace {
  OwnedFd folder;  // a descriptor for *at() calls (O_PATH)
  std::string name;
  // Why the path leads nowhere that can be opened: NotFound when a name on
  // the way is not there at all; Untrusted where root may not go; Failed,
  // with the system's error, for a link that leads nowhere, a loop, or a
  // file where a folder should be.
  Fault fault;
  // The last name was reached through a link: where it is not there, the
  // link leads nowhere, which is no missing file.
  bool through_link = false;
  // For a fault: the rest of the path, after `name`, not reached.
  std::string rest;
  // For Untrusted: what root may not trust, in words for the sysop.
  std::string why;
  // How it was found; with RootAlone the file itself must be root's alone
  // too, which its open checks again.
  PathTrust trust = PathTrust::User;

  bool found() const { return !fault.failed(); }
  // The host path, as this machine names it now, for the sysop.
  std::string host_path() const;
};

// Finds `dos_path` from the installation.
DosPlace locate_dos_path(const Installation& installation, const char* dos_path);
// For a place root may not use: what the sysop reads in the system log,
// "DOS PATH: not used as root: WHY".
std::string untrusted_path_text(const char* dos_path, const DosPlace& place);
// Finds a path of this machine, names taken exactly as written: relative
// to the current directory, or absolute.
DosPlace locate_host_path(const std::string& path, PathTrust trust = PathTrust::User);
// The serial device of COMn (n from 1): dosdevices/comN, or else
// /dev/ttyS(n-1).
DosPlace serial_device_place(const Installation& installation, int com_number);
// The mailbox file, dosdevices/int65; NotFound when there is none.
DosPlace mailbox_place(const Installation& installation);

// Why root may not use the regular file whose stat is `st` (named `name`):
// it is another user's, or others may write it (its group only where that
// is root's); empty when root alone may change it.
std::string root_alone_file_problem(const std::string& name, const struct stat& st);

// Opens the place's name with `flags` (its name is no link: O_NOFOLLOW is
// added). Empty, with errno set, when it could not be opened. As root
// alone, a regular file opened must be root's alone as well, whatever stood
// at the name when it was found (another user may put one in a sticky
// folder meanwhile): one that is not is closed again, errno EPERM.
OwnedFd open_at_place(const DosPlace& place, int flags, unsigned mode = 0);

// The fault of an open of `place` that failed with `error`: a link that
// leads nowhere is no missing file, and EPERM as root alone is a file that
// is not root's alone.
Fault fault_of_place_open(const DosPlace& place, int error);

}  // namespace platform
