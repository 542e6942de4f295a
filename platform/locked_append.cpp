#include "platform/locked_append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace platform {
namespace {

constexpr long LOCK_RETRY_MS = 50;

// Takes the exclusive lock, trying again until `wait_ms` has passed. A file
// system without locks is no reason to lose the report.
bool take_exclusive_lock(int fd, unsigned wait_ms) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES) return true;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
    if (waited >= static_cast<long>(wait_ms)) return false;
    timespec pause{0, LOCK_RETRY_MS * 1'000'000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

constexpr char CTRL_Z = 0x1A;

// The last byte of a file of `size` bytes; a line feed for an empty file or
// one that cannot be read, where no line end is owed.
char last_byte(int fd, off_t size) {
  char last = '\n';
  if (size <= 0) return last;
  ssize_t n;
  do {
    n = ::pread(fd, &last, 1, size - 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? last : '\n';
}

void truncate_to(int fd, off_t size) {
  while (ftruncate(fd, size) != 0 && errno == EINTR) {
  }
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
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    outcome.result = AppendOutcome::NotAFile;
    return outcome;
  }
  if (!take_exclusive_lock(fd, wait_ms)) {
    ::close(fd);
    outcome.result = AppendOutcome::LockNotHad;
    return outcome;
  }
  // The size is read again under the lock: another writer may have added
  // to the file while this one waited.
  off_t size = fstat(fd, &st) == 0 ? st.st_size : 0;
  // A file that ends in a Ctrl-Z end-of-file mark ("copy /b", DOS-era
  // capture programs) ends there for every DOS reader, ringsec's too: the
  // line takes the mark's place, as a DOS program appending in text mode
  // writes it, or the new report would stand where no reader sees it.
  char last = last_byte(fd, size);
  off_t text_size = size;
  if (last == CTRL_Z) {
    text_size = size - 1;
    truncate_to(fd, text_size);
    last = last_byte(fd, text_size);
  }
  std::string bytes;
  if (last != '\n') bytes = "\r\n";
  bytes += line;
  bytes += "\r\n";
  if (!write_all(fd, bytes)) {
    outcome.result = AppendOutcome::WriteFailed;
    outcome.error = errno;
    truncate_to(fd, text_size);
    if (text_size != size) write_all(fd, std::string(1, CTRL_Z));
  }
  ::close(fd);  // the lock ends with the descriptor
  return outcome;
}

}  // namespace platform
