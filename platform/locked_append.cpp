#include "platform/locked_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/dos_file.h"

namespace platform {
namespace {

constexpr long LOCK_RETRY_MS = 50;
constexpr char CTRL_Z = 0x1A;

// Takes the exclusive lock, trying again until `wait_ms` has passed. A file
// system without locks is no reason to lose the report.
bool take_exclusive_lock(int fd, unsigned wait_ms) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (take_sharing_lock(fd, true) == OpenError::None) return true;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
    if (waited >= static_cast<long>(wait_ms)) return false;
    timespec pause{0, LOCK_RETRY_MS * 1'000'000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
}

// The last byte of a file of `size` bytes; a line feed for an empty file or
// one that cannot be read, where no line end is owed.
char last_byte(DosFile& file, std::int64_t size) {
  char last = '\n';
  if (size <= 0 || file.read_at(&last, 1, size - 1) != 1) return '\n';
  return last;
}

}  // namespace

AppendOutcome append_line_under_lock(const std::string& host_path, const std::string& line,
                                     unsigned wait_ms) {
  // A write beyond the size limit must fail, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  AppendOutcome outcome;
  int fd;
  do {
    fd = ::open(host_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    outcome.result = AppendOutcome::NotOpened;
    outcome.error = errno;
    return outcome;
  }
  // The file owns the descriptor from here on; the lock ends with it.
  DosFile log(fd, false, true);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    outcome.result = AppendOutcome::NotAFile;
    return outcome;
  }
  if (!take_exclusive_lock(fd, wait_ms)) {
    outcome.result = AppendOutcome::LockNotHad;
    return outcome;
  }
  // The size is read under the lock: another writer may have added to the
  // file while this one waited.
  std::int64_t size = log.size();
  // A file that ends in a Ctrl-Z end-of-file mark ("copy /b", DOS-era
  // capture programs) ends there for every DOS reader, ringsec's too: the
  // line takes the mark's place, as a DOS program appending in text mode
  // writes it, or the new report would stand where no reader sees it.
  char last = last_byte(log, size);
  bool mark_taken = last == CTRL_Z;
  if (mark_taken) {
    log.truncate(size - 1);
    last = last_byte(log, size - 1);
  }
  std::string bytes;
  if (last != '\n') bytes = "\r\n";
  bytes += line;
  bytes += "\r\n";
  // A write cut short is taken back by the file itself; the mark it stood
  // in place of goes back after it.
  if (!log.write(bytes.data(), bytes.size())) {
    outcome.result = AppendOutcome::WriteFailed;
    outcome.error = log.write_error();
    if (mark_taken) log.write(&CTRL_Z, 1);
  }
  return outcome;
}

}  // namespace platform
