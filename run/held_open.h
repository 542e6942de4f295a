// A file that another program may hold locked for a moment (a writer of a
// list saving it, the rotation of a log cutting it), opened as its sharing
// mode asks and waited for: tried again, 100 ms apart, until `wait_ms`
// have passed, as DOS tried an open again a few times before it reported
// a sharing violation. A termination signal ends the wait and the call.
#pragma once

#include "platform/dos_file.h"

namespace ringsec {

inline constexpr unsigned HELD_RETRY_MS = 100;

platform::OpenResult open_waiting_out_a_holder(const char* dos_path, platform::OpenMode mode,
                                               platform::Sharing sharing, unsigned wait_ms);

}  // namespace ringsec
