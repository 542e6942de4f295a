// The logs, opened for reading as they stand: without a lock, so that a
// call in progress (which holds its logs locked) never keeps the sysop from
// reading them, and with the modification time of the file opened, where
// the count of the calls' years begins.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "calllog/call_dates.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/fault.h"

namespace ringsec::calllog {

struct OpenedLog {
  std::string host_path;        // where the DOS path led
  bool unmapped_drive = false;  // on a drive that dosdevices/ does not map
  std::unique_ptr<platform::DosFile> file;
  platform::Fault error;  // NotFound only for a name that is not there at all
  Written written;
  std::int64_t size = 0;  // when it was opened
  explicit operator bool() const { return file != nullptr; }
  // A reader of its own of the same open file, for a part of the log read
  // beside the others; null when none could be made.
  std::unique_ptr<platform::DosFile> another_reader() const;

  int descriptor = -1;  // the file's, owned by `file`
};

// Opens the log the DOS path `dos_path` names in the installation,
// binary and read-only; a FIFO or a device in its place counts as a file
// that cannot be opened, a link that leads nowhere as one that cannot be
// read.
OpenedLog open_log(const platform::Installation& installation, const char* dos_path);

// Why it was not opened, for the sysop.
std::string open_problem(const OpenedLog& log);

}  // namespace ringsec::calllog
