/*
 * Reduces descriptors and paths to DeviceId values that same_device can compare; a failed lookup
 * yields an invalid one, which matches nothing, not even another invalid one.
 */
#include "platform/posix_device.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

DeviceId device_of_stat(const struct stat& st) {
  DeviceId id;
  id.valid = true;
  id.character = S_ISCHR(st.st_mode);
  id.rdev = st.st_rdev;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

}  // namespace

DeviceId device_of(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return DeviceId{};
  DeviceId id = device_of_stat(st);
  unsigned int real = 0;
  // A descriptor opened through /dev/tty shows 5:0 in fstat, so the terminal itself is asked; if
  // the ioctl fails, fstat's number stands.
  if (id.character && isatty(fd) && ioctl(fd, TIOCGDEV, &real) == 0) {
    id.rdev = makedev(major(real), minor(real));
  }
  return id;
}

DeviceId device_at(const std::string& path, const DeviceId& controlling) {
  return device_at(locate_host_path(path), controlling);
}

DeviceId device_at(const DosPlace& place, const DeviceId& controlling) {
  struct stat st;
  if (!place.found() || fstatat(place.folder.get(), place.name.c_str(), &st, 0) != 0) {
    return DeviceId{};
  }
  DeviceId id = device_of_stat(st);
  // 5:0 is /dev/tty itself; an invalid `controlling` is passed on and so matches nothing.
  if (id.character && st.st_rdev == makedev(5, 0)) return controlling;
  return id;
}

bool same_device(const DeviceId& x, const DeviceId& y) {
  if (!x.valid || !y.valid) return false;
  // Two nodes with different inodes can name one device, so the inode is not compared here.
  if (x.character && y.character) return x.rdev == y.rdev;
  return x.dev == y.dev && x.ino == y.ino;
}

}  // namespace platform
