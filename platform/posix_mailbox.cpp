#include "platform/posix_mailbox.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_io.h"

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
  // The mapping stays valid once the descriptor is closed.
  OwnedFd fd = open_retrying(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  auto size = static_cast<std::size_t>(st.st_size);
  void* area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (area == MAP_FAILED) return false;
  data_ = static_cast<std::uint8_t*>(area);
  size_ = size;
  return true;
}

}  // namespace platform
