#include "platform/posix_mailbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool MailboxFile::open(const DosPlace& place) {
  if (fd_) return true;
  // Without waiting, and only a regular file: a FIFO or a device in its
  // place could block or have effects.
  OwnedFd fd = open_at_place(place, O_RDWR | O_NOCTTY | O_NONBLOCK);
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  fd_ = std::move(fd);
  return true;
}

std::size_t MailboxFile::size() const {
  struct stat st;
  if (!fd_ || fstat(fd_.get(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

bool MailboxFile::read(std::size_t offset, void* out, std::size_t length) const {
  if (offset + length > size()) return false;
  ssize_t n = retrying([&] { return ::pread(fd_.get(), out, length, static_cast<off_t>(offset)); });
  return n == static_cast<ssize_t>(length);
}

bool MailboxFile::write(std::size_t offset, const void* data, std::size_t length) const {
  // The program that owns it may have cut it short meanwhile: it is not
  // grown back.
  if (offset + length > size()) return false;
  ssize_t n =
      retrying([&] { return ::pwrite(fd_.get(), data, length, static_cast<off_t>(offset)); });
  return n == static_cast<ssize_t>(length);
}

}  // namespace platform
