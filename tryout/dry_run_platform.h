// The quiet platform of a dry run of a call: it reads files and acts on
// nothing else (see platform/quiet_platform.h), and besides tries the opens
// the real run makes at start-up, and its COM device: opened as the real
// run opens them and closed at once.
#pragma once

#include <string>

#include "platform/quiet_platform.h"

namespace ringsec::tryout {

// What is said of a COM port that is /dev/tty.
inline constexpr const char* ANSWERED_LINE =
    "the answered line, the call's own terminal, which can only be tried during a call";

class DryRunPlatform final : public platform::QuietPlatform {
 public:
  explicit DryRunPlatform(platform::Installation installation)
      : QuietPlatform(std::move(installation)) {}
  explicit DryRunPlatform(const std::string& install_dir) : QuietPlatform(install_dir) {}

  // An open tried as the real run makes it, with the same mode and sharing,
  // and closed again at once: nothing is written and no file is created.
  // For a mode that creates a missing file, the folder it would be created
  // in is asked instead.
  struct OpenAttempt {
    bool opens = false;
    bool would_create = false;
    bool missing = false;   // the name alone is not there, its folder is
    std::string reason;     // why it would fail: the system's error text
    std::string host_path;  // where the path leads on this machine
  };
  OpenAttempt try_open(const char* dos_path, platform::OpenMode mode, platform::Sharing sharing);

  // What port COMn (from 1) would open: the device dosdevices/comN (or the
  // default) names, and why the real run could not use it.
  struct SerialDevice {
    std::string entry;   // the entry that names the device: dosdevices/comN
    std::string device;  // where it leads, links followed (the default, /dev/ttySn-1,
                         // where dosdevices/ has no entry)
    bool usable = false;
    // /dev/tty: the terminal each call is answered on, known only during
    // a call. Usable as far as can be told.
    bool answered_line = false;
    std::string problem;  // empty when usable
  };
  SerialDevice describe_serial_port(int com_number) const;

  // Whether every user of this machine may pass into the installation's
  // folder: it and every folder above it let others through. Any of them
  // could then open its files and hold them locked.
  bool installation_open_to_others() const;
};

}  // namespace ringsec::tryout
