// The resident program's mailbox: a file it owns, read and written in place
// with pread and pwrite. It is never mapped (a program that cuts a mapped
// file short kills the mapper with SIGBUS), and never created, grown or
// truncated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos_path.h"
#include "platform/posix_io.h"

namespace platform {

class MailboxFile {
 public:
  // Opens the file at `place` when it is a regular file; false otherwise.
  bool open(const DosPlace& place);
  bool is_open() const { return static_cast<bool>(fd_); }
  // Its size now; 0 when it is not open.
  std::size_t size() const;
  // `length` bytes at `offset`, all within the file as it stands now, or
  // none: a write never grows the file.
  bool read(std::size_t offset, void* out, std::size_t length) const;
  bool write(std::size_t offset, const void* data, std::size_t length) const;

 private:
  OwnedFd fd_;
};

}  // namespace platform
