#include "platform/log_cut.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string>

#include "platform/dos_file.h"
#include "platform/locked_append.h"
#include "platform/posix_io.h"

namespace platform {
namespace {

constexpr std::size_t BLOCK = 65536;
// Another replacement in the log's folder (a lockout list being saved) is
// waited for this often, 50 ms apart.
constexpr int REPLACEMENT_TRIES = 40;

// How many bytes from the start the two files share.
std::int64_t shared_prefix(DosFile& a, DosFile& b) {
  const std::int64_t limit = std::min(a.size(), b.size());
  std::string x(BLOCK, '\0');
  std::string y(BLOCK, '\0');
  std::int64_t at = 0;
  while (at < limit) {
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(BLOCK, limit - at));
    std::size_t got_x = a.read_at(x.data(), want, at);
    std::size_t got_y = b.read_at(y.data(), want, at);
    std::size_t got = std::min(got_x, got_y);
    std::size_t same = 0;
    while (same < got && x[same] == y[same]) ++same;
    at += static_cast<std::int64_t>(same);
    if (same < want) break;
  }
  return at;
}

char byte_at(DosFile& file, std::int64_t at) {
  char c = '\0';
  file.read_at(&c, 1, at);
  return c;
}

// Where the line that holds the byte before `end` starts: just past the
// last line feed before `end`, or 0.
std::int64_t line_start_before(DosFile& file, std::int64_t end) {
  std::string block(BLOCK, '\0');
  while (end > 0) {
    std::int64_t from = std::max<std::int64_t>(0, end - static_cast<std::int64_t>(BLOCK));
    std::size_t got = file.read_at(block.data(), static_cast<std::size_t>(end - from), from);
    for (std::size_t i = got; i > 0; --i) {
      if (block[i - 1] == '\n') return from + static_cast<std::int64_t>(i);
    }
    end = from;
  }
  return 0;
}

// Where the log is cut: after the whole copy where the copy ends on a line
// end or a record's start, else after the last line end the two share.
std::int64_t cut_point(DosFile& log, std::int64_t copy_size, std::int64_t shared,
                       bool keep_last_line) {
  const std::int64_t size = log.size();
  std::int64_t cut = shared;
  bool at_line =
      cut == 0 || cut == size || byte_at(log, cut - 1) == '\n' || byte_at(log, cut) == '\r';
  if (shared < copy_size || !at_line) cut = line_start_before(log, cut);
  if (keep_last_line && size > 0) {
    std::int64_t end = size;
    if (byte_at(log, end - 1) == '\n') --end;
    if (end > 0 && byte_at(log, end - 1) == '\r') --end;
    cut = std::min(cut, line_start_before(log, end));
  }
  return cut;
}

// The log's name and what it holds at one moment: a change of either
// shows in one of these.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  std::int64_t modified_ns = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const DosPlace& place) {
  Stamp stamp;
  struct stat st;
  if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    stamp = Stamp{st.st_dev, st.st_ino, st.st_size,
                  std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  return stamp;
}

// The log's bytes from `cut` on, written and synced beside it, ready to be
// renamed over it: the slow part of a cut, done before the lock is taken.
struct Prepared {
  std::unique_ptr<DosFile> replacement;
  std::int64_t cut = 0;
  std::int64_t kept = 0;
  std::string tail;  // what the replacement holds
  Fault fault;
};

// Whether `log` still holds, from the cut on, just what was prepared: also
// where a change keeps the size and the time stamp is coarse (the phone
// log's report marked in place).
bool still_as_prepared(DosFile& log, const Prepared& prepared) {
  if (log.size() != prepared.cut + prepared.kept) return false;
  std::string now(prepared.tail.size(), '\0');
  return log.read_at(now.data(), now.size(), prepared.cut) == now.size() && now == prepared.tail;
}

// Whether `copy` is a copy of the log as it stood a moment ago: all of it
// is the log's too, but that its last line may have been changing (a write
// half done, or the phone log's report marked or annotated over its line
// end). A copy of another time (a second run, a copy left from an older
// rotation) is not cut against: cutting would lose what it holds.
bool is_copy_of(DosFile& copy, std::int64_t shared) {
  const std::int64_t size = copy.size();
  if (shared >= size) return true;
  std::int64_t end = size;
  if (byte_at(copy, end - 1) == '\n') --end;
  // The two part where the report's line end became the mark DBh, or where
  // the annotation followed the mark.
  const bool at_annotation =
      byte_at(copy, shared) == '\r' ||
      (shared > 0 && static_cast<unsigned char>(byte_at(copy, shared - 1)) == 0xDB);
  return shared > line_start_before(copy, end) && at_annotation;
}

Prepared prepare_tail(const DosPlace& place, DosFile& log, DosFile& copy, bool keep_last_line) {
  Prepared prepared;
  const std::int64_t shared = shared_prefix(log, copy);
  if (!is_copy_of(copy, shared)) {
    prepared.fault = Fault{FaultKind::Failed, ESTALE};
    return prepared;
  }
  prepared.cut = cut_point(log, copy.size(), shared, keep_last_line);
  prepared.kept = log.size() - prepared.cut;
  if (prepared.cut == 0) return prepared;
  std::string& tail = prepared.tail;
  tail.resize(static_cast<std::size_t>(prepared.kept));
  tail.resize(log.read_at(tail.data(), tail.size(), prepared.cut));
  if (log.read_failed()) {
    prepared.fault = log.read_fault();
    return prepared;
  }
  OpenResult replacement;
  for (int attempt = 0; attempt < REPLACEMENT_TRIES; ++attempt) {
    // Its own lock is the caller's: no other holder is asked about.
    replacement = open_place(place, OpenMode::ReplaceBinary, Sharing::DenyNone);
    if (replacement || replacement.error.kind != FaultKind::SharingViolation) break;
    timespec pause{0, 50'000'000};
    retrying([&] { return nanosleep(&pause, &pause); });
  }
  if (!replacement) {
    prepared.fault = replacement.error;
    return prepared;
  }
  if (!replacement.file->write(tail.data(), tail.size()) || !replacement.file->sync()) {
    prepared.fault = replacement.file->write_failed() ? replacement.file->write_fault()
                                                      : Fault{FaultKind::WriteFailed, errno};
    return prepared;
  }
  prepared.replacement = std::move(replacement.file);
  return prepared;
}

// How often the log is prepared again when a writer changed it between
// the preparation and the lock; then the cut is made under the lock whole.
constexpr int PREPARATIONS = 5;

}  // namespace

LogCut cut_copied_log(const DosPlace& log, const DosPlace& copy, bool keep_last_line,
                      unsigned wait_ms) {
  LogCut cut;
  struct stat st;
  if (!log.found() || fstatat(log.folder.get(), log.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    cut.fault = log.found() ? fault_of_open_errno(errno) : log.fault;
    return cut;
  }
  OpenResult copied = open_place(copy, OpenMode::UpdateText, Sharing::DenyNone);
  if (!copied) {
    cut.fault = copied.error;
    return cut;
  }
  DosFile& copy_file = *copied.file;
  const std::uint64_t deadline = monotonic_ms() + wait_ms;
  // Prepared without the lock, so that the lock, which a ringsec starting
  // meanwhile would find taken, is held only to check that nothing changed
  // and to rename; a writer that came between starts it over, and the last
  // try is made whole under the lock.
  for (int attempt = 1;; ++attempt) {
    const bool under_lock = attempt == PREPARATIONS;
    Stamp before = stamp_of(log);
    OpenResult reading = open_place(log, OpenMode::ReadBinary, Sharing::DenyNone);
    if (!reading) {
      cut.fault = reading.error;
      return cut;
    }
    const std::uint64_t now = monotonic_ms();
    LockedFile held;
    if (under_lock) {
      held = open_under_lock(log, static_cast<unsigned>(deadline > now ? deadline - now : 0));
      if (!held.file) {
        cut.fault = held.fault;
        return cut;
      }
      before = stamp_of(log);
    }
    Prepared prepared =
        prepare_tail(log, under_lock ? *held.file : *reading.file, copy_file, keep_last_line);
    if (prepared.fault.failed()) {
      cut.fault = prepared.fault;
      return cut;
    }
    if (!under_lock && stamp_of(log) != before) continue;  // changed while it was read
    if (!under_lock) {
      const std::uint64_t later = monotonic_ms();
      held = open_under_lock(log, static_cast<unsigned>(deadline > later ? deadline - later : 0));
      if (!held.file) {
        cut.fault = held.fault;
        return cut;
      }
      // A writer that came before the lock: prepared again.
      if (stamp_of(log) != before || !still_as_prepared(*held.file, prepared)) continue;
    }
    if (prepared.replacement && !prepared.replacement->commit()) {
      cut.fault = Fault{FaultKind::WriteFailed, errno};
      return cut;
    }
    held.file.reset();  // the lock goes: the name holds the new log now
    cut.moved = prepared.cut;
    cut.kept = prepared.kept;
    break;
  }
  // What the log keeps is the copy's no longer: the copy ends where the log
  // now begins.
  if (copy_file.size() > cut.moved && (!copy_file.truncate(cut.moved) || !copy_file.sync())) {
    cut.fault = Fault{FaultKind::WriteFailed, errno};
  }
  return cut;
}

}  // namespace platform
