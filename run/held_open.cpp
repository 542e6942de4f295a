/*
 * Opens a file through the current platform, retrying only on a sharing violation; any other
 * failure goes back to the caller at once.
 */
#include "run/held_open.h"

#include "platform/platform.h"
#include "run/call_end.h"

namespace ringsec {

platform::OpenResult open_waiting_out_a_holder(const char* dos_path, platform::OpenMode mode,
                                               platform::Sharing sharing, unsigned wait_ms) {
  platform::Platform& p = platform::current();
  platform::OpenResult opened = p.open_file(dos_path, mode, sharing);
  // The wait rounds up to whole steps: a wait_ms of 250 allows three retries over 300 ms, 0 allows
  // none.
  for (unsigned waited = 0;
       !opened && opened.error.kind == platform::FaultKind::SharingViolation && waited < wait_ms;
       waited += HELD_RETRY_MS) {
    p.wait_ms(HELD_RETRY_MS);
    end_call_if_terminated();
    opened = p.open_file(dos_path, mode, sharing);
  }
  return opened;
}

}  // namespace ringsec
