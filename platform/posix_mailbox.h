// The resident program's mailbox: a file it owns, mapped shared so that
// both programs see every change at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class MailboxMapping {
 public:
  MailboxMapping() = default;
  ~MailboxMapping();
  MailboxMapping(const MailboxMapping&) = delete;
  MailboxMapping& operator=(const MailboxMapping&) = delete;

  // Maps the whole of `path` when it is a regular file of at least one
  // byte; the file is never created, grown or truncated. False otherwise.
  bool map(const std::string& path);
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
