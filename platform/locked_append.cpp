#include "platform/locked_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <utility>

#include "platform/posix_io.h"

namespace platform {
namespace {

constexpr long LOCK_RETRY_MS = 50;

// Takes the exclusive lock, trying again until `wait_ms` has passed. A file
// system without locks is no reason to lose the report.
bool take_exclusive_lock(int fd, unsigned wait_ms) {
  const std::uint64_t start = monotonic_ms();
  for (;;) {
    if (!take_sharing_lock(fd, true).failed()) return true;
    if (monotonic_ms() - start >= wait_ms || termination_signal_noted()) return false;
    timespec pause{0, LOCK_RETRY_MS * 1'000'000};
    retrying([&] { return nanosleep(&pause, &pause); });
  }
}

// Whether a line written at `at` needs a line end before it: the text's
// last line has none. An empty file owes none.
bool owes_line_end(DosFile& file, std::int64_t at) {
  char last = '\n';
  return at > 0 && file.read_at(&last, 1, at - 1) == 1 && last != '\n';
}

std::string bytes_at(DosFile& file, std::int64_t at, const std::string& line) {
  std::string bytes = owes_line_end(file, at) ? "\r\n" : "";
  bytes += line;
  bytes += "\r\n";
  return bytes;
}

// Where the text ends for the reader; and, with the line standing there,
// still no Ctrl-Z ahead of it in that reader's window: a file made shorter
// by the line taking a long tail's place brings earlier bytes into the
// window, and a mark among them would end the text before the line.
std::int64_t line_place(DosFile& file, const std::string& line, std::int64_t window) {
  std::int64_t at = tail_text_end(file, file.size(), window);
  for (;;) {
    std::int64_t end = at + static_cast<std::int64_t>(bytes_at(file, at, line).size());
    std::int64_t ahead = std::max<std::int64_t>(0, at - std::max<std::int64_t>(0, end - window));
    std::int64_t earlier = tail_text_end(file, at, ahead);
    if (earlier == at) return at;
    at = earlier;
  }
}

}  // namespace

LockedFile open_under_lock(const DosPlace& place, unsigned wait_ms) {
  // A write beyond the size limit must fail, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  LockedFile locked;
  const std::uint64_t start = monotonic_ms();
  // Created at its own name, never where a link that leads nowhere points.
  if (leads_nowhere(place)) {
    locked.fault = Fault{FaultKind::Failed, ENOENT};
    return locked;
  }
  for (;;) {
    OwnedFd fd = open_at_place(place, O_RDWR | O_CREAT | O_NOCTTY | O_NONBLOCK, 0666);
    if (!fd) {
      locked.fault = fault_of_place_open(place, errno);
      return locked;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      locked.fault = Fault{FaultKind::NotAFile};
      return locked;
    }
    const std::uint64_t waited = monotonic_ms() - start;
    if (waited >= wait_ms ||
        !take_exclusive_lock(fd.get(), static_cast<unsigned>(wait_ms - waited))) {
      locked.fault = Fault{FaultKind::SharingViolation};
      return locked;
    }
    struct stat named;
    if (fstatat(place.folder.get(), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
      continue;  // moved away while this waited: the name's new file
    }
    // The lock ends with the file, which owns the descriptor from here on.
    locked.file = std::make_unique<DosFile>(std::move(fd), true, false);
    return locked;
  }
}

Fault append_line(DosFile& file, const std::string& line, std::int64_t reader_window) {
  // Read under the lock: another writer may have added to the file while
  // this one waited for it.
  std::int64_t at = line_place(file, line, reader_window);
  std::string bytes = bytes_at(file, at, line);
  std::int64_t end = at + static_cast<std::int64_t>(bytes.size());
  // A write cut short is taken back by the file itself, with the bytes it
  // wrote over; what followed the end of the text goes only once the line
  // stands.
  file.seek(at);
  if (!file.write(bytes.data(), bytes.size())) return file.write_fault();
  if (file.size() > end) file.truncate(end);
  return Fault{};
}

}  // namespace platform
