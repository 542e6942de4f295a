#include "platform/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// The names of a folder itself and of the folder above it. Assigned as
// strings rather than as literals, which GCC 12's optimiser takes for an
// overlapping copy (-Wrestrict).
const std::string HERE(".");
const std::string ABOVE("..");

// As many links as the kernel follows in one path.
constexpr int LINK_LIMIT = 40;
// No installation lies deeper below the root of its drive.
constexpr int DEPTH_LIMIT = 256;

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

OwnedFd duplicate_fd(int fd) {
  return OwnedFd(fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

// A folder, for *at() calls: reading it or writing it takes a descriptor
// of its own.
OwnedFd open_folder(int dir, const char* name) {
  return OwnedFd(
      retrying([&] { return ::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The components of a path, empty ones and "." left out.
std::vector<std::string> components(const char* p, bool dos) {
  std::vector<std::string> parts;
  while (*p != '\0') {
    while (*p != '\0' && (dos ? is_separator(*p) : *p == '/')) ++p;
    const char* start = p;
    while (*p != '\0' && !(dos ? is_separator(*p) : *p == '/')) ++p;
    if (p == start) break;
    std::string name(start, p);
    if (name != ".") parts.push_back(std::move(name));
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

// One walk through the folders of a path (and of the links it follows),
// with the trust it keeps and the first thing that stopped it.
class Walk {
 public:
  explicit Walk(PathTrust trust) : trust_(trust) {}

  // Stops the walk: `kind` with `error`; Untrusted also says why.
  bool fail(FaultKind kind, int error, std::string why = std::string()) {
    if (!fault_.failed()) {
      fault_ = Fault{kind, error};
      why_ = std::move(why);
    }
    return false;
  }
  // A name that is not there: missing, unless a link led to it.
  bool fail_absent() {
    return fail(in_link_ > 0 ? FaultKind::Failed : FaultKind::NotFound, ENOENT);
  }
  bool fail_errno(int error) {
    if (error == ENOENT) return fail_absent();
    return fail(error == EACCES || error == EPERM ? FaultKind::Denied : FaultKind::Failed, error);
  }
  const Fault& fault() const { return fault_; }
  const std::string& why() const { return why_; }
  PathTrust trust() const { return trust_; }

  // Whether root may stand in the folder `fd`: root's, and writable by no
  // one else unless it is sticky (nobody may then move what is not theirs).
  bool trust_folder(int fd, const std::string& name) {
    if (trust_ != PathTrust::RootAlone) return true;
    struct stat st;
    if (fstat(fd, &st) != 0) return fail_errno(errno);
    if (st.st_uid != 0) {
      return fail(FaultKind::Untrusted, EPERM,
                  "the folder " + name + " is owned by user " + std::to_string(st.st_uid));
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
      return fail(FaultKind::Untrusted, EPERM,
                  "the folder " + name + " is writable by " +
                      ((st.st_mode & S_IWOTH) != 0 ? "others" : "its group"));
    }
    return true;
  }

  // The machine's root, as a folder to stand in.
  bool enter_root(OwnedFd& dir) {
    OwnedFd root = open_folder(AT_FDCWD, "/");
    if (!root) return fail_errno(errno);
    if (!trust_folder(root.get(), "/")) return false;
    dir = std::move(root);
    return true;
  }

  // Moves `dir` to its folder `name`, following a link in its place;
  // `linked`: a link led to `name`, so it is not missing where absent.
  bool enter(OwnedFd& dir, const std::string& name, bool linked = false) {
    if (linked) {
      ++in_link_;
      bool entered = enter(dir, name);
      --in_link_;
      return entered;
    }
    if (name == "..") return enter_parent(dir);
    OwnedFd child = open_folder(dir.get(), name.c_str());
    if (!child) {
      int error = errno;
      struct stat st;
      if ((error == ENOTDIR || error == ELOOP) &&
          fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return enter_link(dir, name, st);
      }
      return fail_errno(error);
    }
    if (!trust_folder(child.get(), name)) return false;
    dir = std::move(child);
    return true;
  }

  bool enter_parent(OwnedFd& dir) {
    OwnedFd parent = open_folder(dir.get(), "..");
    if (!parent) return fail_errno(errno);
    if (!trust_folder(parent.get(), "..")) return false;
    dir = std::move(parent);
    return true;
  }

  // The folder that the link `name` of `dir` leads to.
  bool enter_link(OwnedFd& dir, const std::string& name, const struct stat& link) {
    std::string target;
    if (!read_link(dir.get(), name, link, target)) return false;
    OwnedFd at;
    if (!start_of(target, dir, at)) return false;
    ++in_link_;
    bool entered = true;
    for (const std::string& part : components(target.c_str(), false)) {
      if (!(entered = enter(at, part))) break;
    }
    --in_link_;
    if (!entered) return false;
    dir = std::move(at);
    return true;
  }

  // Follows links standing in the place's name until none does; the place
  // is then the folder that holds the real name, and that name.
  bool settle(DosPlace& place) {
    for (;;) {
      struct stat st;
      if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;  // to be created, or missing
        return fail_errno(errno);
      }
      if (!S_ISLNK(st.st_mode)) return true;
      std::string target;
      if (!read_link(place.folder.get(), place.name, st, target)) return false;
      place.through_link = true;
      OwnedFd at;
      if (!start_of(target, place.folder, at)) return false;
      std::vector<std::string> parts = components(target.c_str(), false);
      std::string last = parts.empty() ? std::string(".") : parts.back();
      if (!parts.empty()) parts.pop_back();
      ++in_link_;
      bool entered = true;
      for (const std::string& part : parts) {
        if (!(entered = enter(at, part))) break;
      }
      if (entered && last == "..") {
        entered = enter_parent(at);
        last = HERE;
      }
      --in_link_;
      if (!entered) return false;
      place.folder = std::move(at);
      place.name = last;
    }
  }

 private:
  // The target of the link `name` of `dir` (whose stat is `link`), where
  // root may follow it: a link of root's.
  bool read_link(int dir, const std::string& name, const struct stat& link, std::string& target) {
    if (trust_ != PathTrust::User && link.st_uid != 0) {
      return fail(FaultKind::Untrusted, EPERM,
                  "the link " + name + " is owned by user " + std::to_string(link.st_uid));
    }
    if (--links_left_ < 0) return fail(FaultKind::Failed, ELOOP);
    char buffer[PATH_MAX];
    ssize_t n = readlinkat(dir, name.c_str(), buffer, sizeof buffer);
    if (n < 0) return fail_errno(errno);
    if (static_cast<std::size_t>(n) >= sizeof buffer || n == 0) {
      return fail(FaultKind::Failed, ENAMETOOLONG);
    }
    target.assign(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // Where a link's target starts: the root, or the link's own folder.
  bool start_of(const std::string& target, const OwnedFd& holder, OwnedFd& at) {
    if (target[0] == '/') return enter_root(at);
    at = duplicate_fd(holder.get());
    if (!at) return fail_errno(errno);
    return true;
  }

  PathTrust trust_;
  int links_left_ = LINK_LIMIT;
  int in_link_ = 0;  // > 0 while a link's target is walked
  Fault fault_;
  std::string why_;
};

// The entry of the folder `dir` that `name` stands for: the exact name
// when it exists, else the first (in byte order, so the choice is stable)
// that matches without regard to case, read from the folder's own listing,
// else the name as written.
std::string matching_entry(int dir, const std::string& name) {
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return name;
  OwnedFd listing_fd(
      retrying([&] { return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!listing_fd) return name;
  DIR* listing = fdopendir(listing_fd.get());
  if (listing == nullptr) return name;
  listing_fd.release();  // the listing owns it now
  std::vector<std::string> matches;
  while (dirent* entry = readdir(listing)) {
    if (equal_ignoring_ascii_case(name, entry->d_name)) matches.emplace_back(entry->d_name);
  }
  closedir(listing);
  if (matches.empty()) return name;
  return *std::min_element(matches.begin(), matches.end());
}

// dosdevices/`entry` of the installation, as a place; NotFound when
// dosdevices/ or the entry is not there.
DosPlace device_entry(const Installation& installation, Walk& walk, const char* entry) {
  DosPlace place;
  place.folder = duplicate_fd(installation.fd());
  place.name = "dosdevices";
  if (!place.folder) {
    walk.fail_errno(errno);
  } else if (walk.enter(place.folder, "dosdevices")) {
    place.name = entry;
    struct stat st;
    if (fstatat(place.folder.get(), entry, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      walk.fail_errno(errno);
    } else {
      walk.settle(place);
    }
  }
  place.fault = walk.fault();
  place.why = walk.why();
  return place;
}

// The root of DOS drive `letter` (lower case) into `dir`: what
// dosdevices/X: leads to; the machine's root for an unmapped C:.
bool enter_drive(const Installation& installation, Walk& walk, char letter, OwnedFd& dir) {
  Walk look(installation.trust());
  const char entry[3] = {letter, ':', '\0'};
  DosPlace drive = device_entry(installation, look, entry);
  if (drive.fault.kind == FaultKind::NotFound && letter == 'c') return walk.enter_root(dir);
  if (!drive.found()) {
    return walk.fail(drive.fault.kind, drive.fault.system_error, drive.why);
  }
  if (!walk.enter(drive.folder, drive.name, drive.through_link)) return false;
  dir = std::move(drive.folder);
  return true;
}

// How many levels ".." may climb above the installation: up to the root of
// drive C when the installation lies inside it, else none, so that a
// relative path stays on drive C as it does on DOS.
int levels_above_installation(const Installation& installation) {
  Walk look(PathTrust::User);
  OwnedFd c_root;
  struct stat root_st;
  if (!enter_drive(installation, look, 'c', c_root) || fstat(c_root.get(), &root_st) != 0) return 0;
  OwnedFd at = duplicate_fd(installation.fd());
  for (int level = 0; at && level < DEPTH_LIMIT; ++level) {
    struct stat st;
    if (fstat(at.get(), &st) != 0) return 0;
    if (same_file(st, root_st)) return level;
    OwnedFd parent = open_folder(at.get(), "..");
    struct stat parent_st;
    if (!parent || fstat(parent.get(), &parent_st) != 0 || same_file(parent_st, st)) return 0;
    at = std::move(parent);
  }
  return 0;
}

// The place as the walk left it. As root alone, a regular file standing at
// the name must be root's alone as well: in a sticky folder another user
// may have put it there, and one given away by a copy keeps its owner.
DosPlace finished(DosPlace place, const Walk& walk) {
  place.fault = walk.fault();
  place.why = walk.why();
  place.trust = walk.trust();
  struct stat st;
  if (!place.fault.failed() && place.trust == PathTrust::RootAlone && place.name != HERE &&
      fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode)) {
    std::string why = root_alone_file_problem(place.name, st);
    if (!why.empty()) {
      place.fault = Fault{FaultKind::Untrusted, EPERM};
      place.why = why;
    }
  }
  return place;
}

// Whether the file open on `fd` may be used as root alone: anything but a
// regular file is judged by its place (a device, a folder), a regular file
// must be root's alone.
bool opened_as_roots_alone(int fd, const std::string& name) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return !S_ISREG(st.st_mode) || root_alone_file_problem(name, st).empty();
}

}  // namespace

std::string root_alone_file_problem(const std::string& name, const struct stat& st) {
  if (st.st_uid != 0) return "the file " + name + " is owned by user " + std::to_string(st.st_uid);
  if ((st.st_mode & S_IWOTH) != 0) return "the file " + name + " is writable by others";
  if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0) {
    return "the file " + name + " is writable by group " + std::to_string(st.st_gid);
  }
  return std::string();
}

Installation Installation::open(const std::string& path, Fault* fault, std::string* why) {
  Installation installation;
  const std::string named = path.empty() ? std::string(".") : path;
  if (geteuid() == 0) {
    DosPlace place = locate_host_path(named, PathTrust::RootsLinks);
    if (!place.found()) {
      if (fault != nullptr) *fault = place.fault;
      if (why != nullptr) *why = place.why;
      return installation;
    }
    installation.fd_ = open_at_place(place, O_PATH | O_DIRECTORY);
  } else {
    installation.fd_ =
        OwnedFd(retrying([&] { return ::open(named.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  }
  if (!installation.fd_) {
    if (fault != nullptr) *fault = fault_of_open_errno(errno);
    return installation;
  }
  DosPlace here;
  here.folder = duplicate_fd(installation.fd_.get());
  here.name = HERE;
  installation.name_ = here.host_path();
  if (installation.name_.empty()) installation.name_ = path;
  return installation;
}

Installation Installation::duplicate() const {
  Installation copy;
  copy.fd_ = duplicate_fd(fd_.get());
  copy.trust_ = trust_;
  copy.name_ = name_;
  return copy;
}

std::string DosPlace::host_path() const {
  std::string shown;
  char link[64];
  char buffer[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder.get());
  ssize_t n = folder ? readlink(link, buffer, sizeof buffer) : -1;
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) shown.assign(buffer, n);
  if (name != "." && !name.empty()) {
    if (!shown.empty() && shown.back() != '/') shown += '/';
    shown += name;
  }
  if (!rest.empty()) shown += "/" + rest;
  return shown;
}

DosPlace locate_dos_path(const Installation& installation, const char* dos_path) {
  Walk walk(installation.trust());
  DosPlace place;
  const char* p = dos_path;
  OwnedFd at;  // where the path stands: its start, then each folder on its way
  bool from_installation = false;
  bool started;
  if (p[0] != '\0' && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char letter = ascii_lower(p[0]);
    p += 2;
    // "C:NAME" names the current directory of drive C, which is where
    // RINGSEC runs; on another drive it is that drive's root.
    from_installation = letter == 'c' && !is_separator(*p);
    started = from_installation ? static_cast<bool>(at = duplicate_fd(installation.fd()))
                                : enter_drive(installation, walk, letter, at);
  } else if (is_separator(*p)) {
    started = enter_drive(installation, walk, 'c', at);
  } else {
    from_installation = true;
    started = static_cast<bool>(at = duplicate_fd(installation.fd()));
  }
  if (!started) {
    if (!walk.fault().failed()) walk.fail_errno(errno);
    place.name = dos_path;
    return finished(std::move(place), walk);
  }

  // ".." takes back the component before it, as DOS reads a path, whether
  // that is there or not; what is left of them stands at the front, and
  // climbs above the installation (a path never leaves its drive).
  std::vector<std::string> parts;
  std::size_t climbs = 0;
  for (std::string& name : components(p, true)) {
    if (name != "..") {
      parts.push_back(std::move(name));
    } else if (!parts.empty()) {
      parts.pop_back();
    } else {
      ++climbs;
    }
  }
  if (climbs > 0 && from_installation) {
    const std::size_t allowed = static_cast<std::size_t>(levels_above_installation(installation));
    for (std::size_t i = 0; i < std::min(climbs, allowed); ++i) {
      if (!walk.enter_parent(at)) {
        place.folder = duplicate_fd(at.get());
        place.name = ABOVE;
        place.rest = joined(parts, 0);
        return finished(std::move(place), walk);
      }
    }
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string entry = matching_entry(at.get(), parts[i]);
    if (i + 1 == parts.size()) {
      place.folder = std::move(at);
      place.name = entry;
      walk.settle(place);
      return finished(std::move(place), walk);
    }
    OwnedFd next = duplicate_fd(at.get());
    if (!next || !walk.enter(next, entry)) {
      if (!walk.fault().failed()) walk.fail_errno(errno);
      place.folder = std::move(at);
      place.name = entry;
      place.rest = joined(parts, i + 1);
      return finished(std::move(place), walk);
    }
    at = std::move(next);
  }
  // The path names a folder itself.
  place.folder = std::move(at);
  place.name = HERE;
  return finished(std::move(place), walk);
}

std::string untrusted_path_text(const char* dos_path, const DosPlace& place) {
  return std::string(dos_path) + ": not used as root: " + place.why;
}

DosPlace locate_host_path(const std::string& path, PathTrust trust) {
  Walk walk(trust);
  DosPlace place;
  std::vector<std::string> parts = components(path.c_str(), false);
  bool started = !path.empty() && path[0] == '/'
                     ? walk.enter_root(place.folder)
                     : static_cast<bool>(place.folder = open_folder(AT_FDCWD, "."));
  if (!started) {
    if (!walk.fault().failed()) walk.fail_errno(errno);
    place.name = path;
    return finished(std::move(place), walk);
  }
  std::string last = parts.empty() ? std::string(".") : parts.back();
  if (!parts.empty()) parts.pop_back();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!walk.enter(place.folder, parts[i])) {
      place.name = parts[i];
      parts.push_back(last);
      place.rest = joined(parts, i + 1);
      return finished(std::move(place), walk);
    }
  }
  if (last == "..") {
    if (walk.enter_parent(place.folder)) last = HERE;
  }
  place.name = last;
  if (walk.fault().failed() || last == ".") return finished(std::move(place), walk);
  walk.settle(place);
  return finished(std::move(place), walk);
}

DosPlace serial_device_place(const Installation& installation, int com_number) {
  Walk walk(installation.trust());
  std::string entry = "com" + std::to_string(com_number);
  DosPlace place = device_entry(installation, walk, entry.c_str());
  if (place.fault.kind != FaultKind::NotFound) return place;
  return locate_host_path("/dev/ttyS" + std::to_string(com_number - 1), installation.trust());
}

DosPlace mailbox_place(const Installation& installation) {
  Walk walk(installation.trust());
  return device_entry(installation, walk, "int65");
}

OwnedFd open_at_place(const DosPlace& place, int flags, unsigned mode) {
  if (!place.found()) {
    errno = place.fault.system_error != 0 ? place.fault.system_error : ENOENT;
    return OwnedFd();
  }
  OwnedFd fd(retrying([&] {
    return ::openat(place.folder.get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode));
  }));
  if (fd && place.trust == PathTrust::RootAlone && !opened_as_roots_alone(fd.get(), place.name)) {
    errno = EPERM;
    return OwnedFd();
  }
  return fd;
}

Fault fault_of_place_open(const DosPlace& place, int error) {
  // Nor is a link that came into the name's place after it was looked at.
  if (error == ENOENT && place.through_link) return Fault{FaultKind::Failed, error};
  if (error == EPERM && place.trust == PathTrust::RootAlone) {
    return Fault{FaultKind::Untrusted, error};
  }
  return fault_of_open_errno(error);
}

}  // namespace platform
