// Which device a descriptor or a path is, to tell whether two are one: a
// character device by its device number, as the kernel names it (/dev/tty
// is asked which terminal it stands for), anything else by its file.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/dos_path.h"

namespace platform {

struct DeviceId {
  bool valid = false;
  bool character = false;
  dev_t rdev = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The device behind an open descriptor; not valid for -1 or a failure.
DeviceId device_of(int fd);
// The device a path names, links followed. /dev/tty stands for the
// controlling terminal, whose real device is `controlling`.
DeviceId device_at(const std::string& path, const DeviceId& controlling);
// The same for the device at `place` (its name is no link).
DeviceId device_at(const DosPlace& place, const DeviceId& controlling);
bool same_device(const DeviceId& x, const DeviceId& y);

}  // namespace platform
