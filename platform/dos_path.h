// DOS paths on Linux. The installation directory holds `dosdevices/`, whose
// entries map drive letters ("c:") and serial ports ("com1") to this
// machine; `\` and `/` both separate components, and a component with no
// entry of its exact name is matched without regard to ASCII letter case.
#pragma once

#include <string>

namespace platform {

// Resolves `dos_path` against the installation directory `install_dir`.
// Returns the host path, or an empty string when the path names a drive
// that does not exist. A component that matches nothing keeps its name as
// written, so a file to be created takes that name.
std::string resolve_dos_path(const std::string& install_dir, const char* dos_path);

// The host device of serial port COMn (n from 1): dosdevices/comN, or else
// /dev/ttyS(n-1).
std::string serial_device_path(const std::string& install_dir, int com_number);

// The mailbox file, dosdevices/int65; empty when there is none.
std::string mailbox_path(const std::string& install_dir);

}  // namespace platform
