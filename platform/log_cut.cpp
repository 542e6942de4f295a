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

// The log replaced by its bytes from `cut` on: beside it, synced, renamed
// over it, while the caller holds the log's lock.
Fault replace_with_tail(const DosPlace& place, DosFile& log, std::int64_t cut) {
  std::string tail(static_cast<std::size_t>(log.size() - cut), '\0');
  tail.resize(log.read_at(tail.data(), tail.size(), cut));
  if (log.read_failed()) return log.read_fault();
  OpenResult replacement;
  for (int attempt = 0; attempt < REPLACEMENT_TRIES; ++attempt) {
    // Its own lock is the caller's: no other holder is asked about.
    replacement = open_place(place, OpenMode::ReplaceBinary, Sharing::DenyNone);
    if (replacement || replacement.error.kind != FaultKind::SharingViolation) break;
    timespec pause{0, 50'000'000};
    retrying([&] { return nanosleep(&pause, &pause); });
  }
  if (!replacement) return replacement.error;
  if (!replacement.file->write(tail.data(), tail.size())) return replacement.file->write_fault();
  if (!replacement.file->commit()) return Fault{FaultKind::WriteFailed, errno};
  return Fault{};
}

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
  LockedFile held = open_under_lock(log, wait_ms);
  if (!held.file) {
    cut.fault = held.fault;
    return cut;
  }
  DosFile& log_file = *held.file;
  const std::int64_t copy_size = copy_file.size();
  const std::int64_t at =
      cut_point(log_file, copy_size, shared_prefix(log_file, copy_file), keep_last_line);
  cut.kept = log_file.size() - at;
  if (at > 0) {
    cut.fault = replace_with_tail(log, log_file, at);
    if (cut.fault.failed()) {
      cut.kept = 0;
      return cut;
    }
  }
  cut.moved = at;
  // What the log keeps is the copy's no longer: the copy ends where the log
  // now begins.
  if (copy_size > at && (!copy_file.truncate(at) || !copy_file.sync())) {
    cut.fault = Fault{FaultKind::WriteFailed, errno};
  }
  return cut;
}

}  // namespace platform
