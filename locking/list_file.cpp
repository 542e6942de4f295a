/*
 * Reads the lockout list whole and puts a new one in its place, waiting for a limited time while
 * another program holds it. For a change, hold_list opens the replacement and then reads the
 * current bytes, and replace_list later writes and commits the new ones; read_list_file only
 * reads. HeldList carries the state between these steps, with a non-empty problem as the sign of
 * failure. Clock, pause and stop test come in through Waits, so a caller can supply its own.
 */
#include "locking/list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/posix_held_signals.h"
#include "platform/posix_io.h"
#include "records/lockout_list.h"

namespace ringsec::locking {
namespace {

std::string held_too_long(unsigned wait_ms, const Waits& waits) {
  // A stop and a timeout both leave open_waiting with the same sharing violation, so the stop is
  // asked for again here to choose the text.
  if (waits.stopped && waits.stopped()) {
    return "stopped by a signal while RINGSEC.DAT was held by another program";
  }
  return "RINGSEC.DAT is held by another program (another ringsec-lock, a node screening a "
         "call, or an editor) for " +
         std::to_string(wait_ms / 1000) + " seconds: try again";
}

std::string open_problem(const platform::Fault& fault, const char* what) {
  return std::string("RINGSEC.DAT cannot be ") + what + ": " + platform::open_failure_text(fault) +
         (fault.system_error != 0 ? std::string(" (") + fault.system_text() + ")" : "");
}

// Opens the file at `place` with `mode`, waiting out a sharing violation
// until `deadline`.
platform::OpenResult open_waiting(const platform::DosPlace& place, platform::OpenMode mode,
                                  const Waits& waits, std::uint64_t deadline) {
  for (;;) {
    platform::OpenResult opened = platform::open_place(place, mode, platform::Sharing::DenyWrite);
    // The tests come after the attempt, so a wait of 0 still tries once. Only a sharing violation
    // is retried; other faults return at once.
    if (opened || opened.error.kind != platform::FaultKind::SharingViolation ||
        waits.now_ms() >= deadline || (waits.stopped && waits.stopped())) {
      return opened;
    }
    waits.pause_ms(LIST_HELD_RETRY_MS);
  }
}

// A link that leads nowhere would be replaced by a file of its own, and
// the nodes that share the list through it would not see the change.
std::optional<std::string> dangling_link(const platform::DosPlace& place) {
  struct stat target;
  if (!place.found() || !place.through_link) return std::nullopt;
  // Only ENOENT counts as dangling. Another failure gives nullopt here and is left to the open
  // that follows in hold_list.
  if (fstatat(place.folder.get(), place.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 ||
      errno != ENOENT) {
    return std::nullopt;
  }
  return std::string(
      "RINGSEC.DAT is a link to a file that is not there: nothing is written "
      "(make the list it leads to, or put a file in its place)");
}

// The whole list, or why not.
bool read_whole(platform::DosFile& file, std::string& bytes, std::string& problem) {
  std::int64_t size = file.size();
  if (size > LIST_MOST_BYTES) {
    problem = "RINGSEC.DAT has " + std::to_string(size) + " bytes, more than a list of this tool's";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  // Cuts the buffer to what was really read, in case the file became shorter after its size was
  // taken.
  bytes.resize(file.read(bytes.data(), bytes.size()));
  // Grown since: the rest too, so that nothing of it is lost.
  char more[4096];
  for (std::size_t n; (n = file.read(more, sizeof more)) > 0;) {
    bytes.append(more, n);
    if (static_cast<std::int64_t>(bytes.size()) > LIST_MOST_BYTES) {
      problem = "RINGSEC.DAT grows while it is read";
      return false;
    }
  }
  // Asked after the loop because a read of 0 bytes ends it at a failure as well as at the end of
  // the file.
  if (file.read_failed()) {
    problem = std::string("RINGSEC.DAT cannot be read: ") + file.read_fault().system_text();
    return false;
  }
  return true;
}

// Reads the list at `held.place`, a missing one as empty.
void read_current(HeldList& held, const Waits& waits, std::uint64_t deadline, unsigned wait_ms) {
  platform::OpenResult list =
      open_waiting(held.place, platform::OpenMode::ReadBinary, waits, deadline);
  if (!list) {
    // Leaves existed false and both bytes and problem empty, so a missing list is no failure.
    if (list.error.kind == platform::FaultKind::NotFound) return;
    held.problem = list.error.kind == platform::FaultKind::SharingViolation
                       ? held_too_long(wait_ms, waits)
                       : open_problem(list.error, "read");
    return;
  }
  held.existed = true;
  read_whole(*list.file, held.bytes, held.problem);
}

}  // namespace

Waits real_waits() {
  Waits waits;
  waits.now_ms = [] { return platform::monotonic_ms(); };
  waits.pause_ms = [](unsigned ms) {
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep puts the unslept time back into pause, so an interrupted sleep goes on with the
    // remainder instead of starting over.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  };
  waits.stopped = [] { return platform::held_signal_pending(); };
  return waits;
}

HeldList hold_list(const platform::Installation& installation, const Waits& waits,
                   unsigned wait_ms) {
  HeldList held;
  held.place = platform::locate_dos_path(installation, LOCKOUT_LIST);
  held.path = held.place.host_path();
  if (std::optional<std::string> link = dangling_link(held.place)) {
    held.problem = *link;
    return held;
  }
  // One deadline serves both opens below, so waiting for the replacement leaves less time for the
  // read.
  const std::uint64_t deadline = waits.now_ms() + wait_ms;
  platform::OpenResult replacement =
      open_waiting(held.place, platform::OpenMode::ReplaceBinary, waits, deadline);
  if (!replacement) {
    held.problem = replacement.error.kind == platform::FaultKind::SharingViolation
                       ? held_too_long(wait_ms, waits)
                       : open_problem(replacement.error, "replaced");
    return held;
  }
  held.replacement = std::move(replacement.file);
  read_current(held, waits, deadline, wait_ms);
  // Without its replacement the list is refused by replace_list, so bytes read only in part cannot
  // become the base of a new list.
  if (!held.problem.empty()) held.replacement.reset();
  return held;
}

HeldList read_list_file(const platform::Installation& installation, const Waits& waits,
                        unsigned wait_ms) {
  HeldList held;
  held.place = platform::locate_dos_path(installation, LOCKOUT_LIST);
  held.path = held.place.host_path();
  read_current(held, waits, waits.now_ms() + wait_ms, wait_ms);
  return held;
}

std::optional<std::string> replace_list(HeldList& held, const std::string& bytes) {
  if (!held.replacement) return std::string("RINGSEC.DAT is not held for its replacement");
  if (!held.replacement->write(bytes.data(), bytes.size())) {
    return std::string("the new RINGSEC.DAT could not be written (") +
           held.replacement->write_error_text() + "): RINGSEC.DAT stands as it was";
  }
  if (!held.replacement->commit(LIST_BACKUP)) {
    return std::string(
        "the new RINGSEC.DAT could not be synced and put in place: RINGSEC.DAT stands as it "
        "was");
  }
  // Dropped only after a successful commit; a second call with the same HeldList is then refused.
  // The nullopt below means success.
  held.replacement.reset();
  return std::nullopt;
}

}  // namespace ringsec::locking
