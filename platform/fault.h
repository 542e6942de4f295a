// How a service of the machine says that it did not do what was asked: the
// one kind of error result of the platform layer. A service that can fail
// hands back, beside what it gives when it works, a Fault: its kind, by
// which the caller chooses what to say and do, and the system's own error
// number behind it, where there is one, for the sysop.
#pragma once

namespace platform {

enum class FaultKind {
  None,              // it worked
  NotFound,          // no such name: the file, or a folder on the way, is not there at all
  SharingViolation,  // another program holds the file locked (for the whole wait, where one waits)
  Denied,            // no right to it
  Untrusted,         // root may not go there: a folder or link on the way is another user's
  NotAFile,          // a FIFO, a device or a folder in a file's place
  WriteFailed,       // not every byte reached the file: a full disk, the size limit
  Failed,            // anything else: a link that leads nowhere, a loop, a file in a
                     // folder's place, a read error
};

struct Fault {
  FaultKind kind = FaultKind::None;
  int system_error = 0;  // errno; 0 where the system named none

  bool failed() const { return kind != FaultKind::None; }
  // The system's words for `system_error`.
  const char* system_text() const;
};

// The fault an open that failed with `error` (errno) meets.
Fault fault_of_open_errno(int error);

}  // namespace platform
