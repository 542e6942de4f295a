// A log rotated without losing a line: a rotation first copies the log
// (logrotate's "copy"), then what the copy holds is cut from the log under
// the exclusive lock that every writer of the log takes. Whatever was
// written meanwhile stays in the log; nothing is in neither file, and
// nothing in both.
#pragma once

#include <cstdint>

#include "platform/dos_path.h"
#include "platform/fault.h"

namespace platform {

struct LogCut {
  // Why nothing was cut: NotFound (no copy), SharingViolation (the log was
  // held for the whole wait), Failed with ESTALE (the copy is no copy of
  // the log as it stands: all but its last line must be the log's), or
  // what failed. The log and the copy are then as they were, and together
  // hold every line twice at most.
  Fault fault;
  std::int64_t moved = 0;  // bytes that now stand in the copy alone
  std::int64_t kept = 0;   // bytes the log keeps
};

// Cuts from the log at `log` the part that its copy at `copy` holds, up to
// the last whole line the two share; what is cut off the log beyond that
// is cut off the copy too (a copy taken while a line was written, or while
// the phone log's last report was annotated in place). With
// `keep_last_line` the log's last line stays in it whatever the copy holds:
// the phone log's report that no call has screened yet stays the last
// line, where ringsec reads it. The log is replaced whole (written beside
// it, synced, renamed over it) while its lock is held, waiting `wait_ms`
// at most for a call that holds it; it keeps its owner and mode.
LogCut cut_copied_log(const DosPlace& log, const DosPlace& copy, bool keep_last_line,
                      unsigned wait_ms);

}  // namespace platform
