#include "platform/posix_mailbox.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

MailboxMapping::~MailboxMapping() {
  if (data_ != nullptr) munmap(data_, size_);
}

bool MailboxMapping::map(const std::string& path) {
  if (data_ != nullptr) return true;
  if (path.empty()) return false;
  // Only a regular file: opening a FIFO or a device here could block or
  // have effects.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool mapped = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    auto size = static_cast<std::size_t>(st.st_size);
    void* area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (area != MAP_FAILED) {
      data_ = static_cast<std::uint8_t*>(area);
      size_ = size;
      mapped = true;
    }
  }
  ::close(fd);  // the mapping stays valid without the descriptor
  return mapped;
}

}  // namespace platform
