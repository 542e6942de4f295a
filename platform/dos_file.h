// Files as a DOS program sees them: text or binary, with a sharing mode.
//
// Text files drop CR bytes on reading and end at a Ctrl-Z byte; on writing a
// line feed is stored as CR LF. Sharing "deny-write" is an advisory shared
// lock taken without waiting, so an open fails while another program holds
// the file under an exclusive lock, as a DOS open fails on a sharing
// violation. "Deny-none" takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class OpenMode {
  ReadBinary,     // "rb": must exist
  ReplaceBinary,  // "wb", safely: written beside the file and put in its
                  // place by commit(), so a failed write leaves it as it was
  ReadText,       // "rt": must exist
  AppendText,     // "a+": created when missing, every write appended
  UpdateText,     // "r+": must exist, read and written in place
};

enum class Sharing { DenyWrite, DenyNone };

enum class OpenError {
  None,
  NotFound,          // no such file, or a path through a missing directory
  SharingViolation,  // another program holds the file locked
  Denied,            // no right to open it, or it is not a file
  Failed,            // anything else
};

struct OpenResult;

// One line read from a text file.
struct LineRead {
  std::size_t length = 0;    // bytes stored in the buffer, before the terminator
  bool reached_end = false;  // the read ran into the end of the file
};

class DosFile {
 public:
  // `fd` is an open descriptor owned from now on; -1 makes a file that
  // reads as empty and drops every write.
  DosFile(int fd, bool text, bool append);
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Makes every later write a no-op (a dry run that must change nothing).
  void discard_writes() { discard_writes_ = true; }

  // Binary read from the current position; returns the bytes read.
  std::size_t read(void* buffer, std::size_t size);
  // Binary read at an absolute offset, leaving the position alone.
  std::size_t read_at(void* buffer, std::size_t size, std::int64_t offset);
  // Text read as fgets: up to and including the next line feed, at most
  // size - 1 bytes, NUL-terminated. CR bytes are dropped; Ctrl-Z ends the
  // file.
  LineRead read_line(char* buffer, std::size_t size);

  // Writes; text files store a line feed as CR LF. Returns false when not
  // every byte reached the file.
  bool write(const void* data, std::size_t size);
  bool write_text(const char* text);

  std::int64_t size() const;
  // Absolute byte position, as fseek with SEEK_SET.
  bool seek(std::int64_t offset);
  // The byte position of the next read or write, as ftell.
  std::int64_t position() const { return position_; }
  // Makes the file `length` bytes long.
  bool truncate(std::int64_t length);
  bool sync();
  // For ReplaceBinary: puts the written file in place of the old one.
  bool commit();

 private:
  friend OpenResult open_host_file(const std::string&, OpenMode, Sharing);
  bool fill_buffer();

  int fd_;
  bool text_;
  bool append_;
  bool discard_writes_ = false;
  bool at_end_ = false;        // a Ctrl-Z or the end of the file was met
  std::int64_t position_ = 0;  // logical position of the next byte
  unsigned char buffer_[4096];
  std::size_t buffered_ = 0;
  std::size_t consumed_ = 0;
  std::string replace_temp_;    // ReplaceBinary: the file being written
  std::string replace_target_;  // ReplaceBinary: the file it replaces
};

struct OpenResult {
  std::unique_ptr<DosFile> file;
  OpenError error = OpenError::None;
  explicit operator bool() const { return file != nullptr; }
};

// Opens `host_path` (already resolved from a DOS path) with a mode and a
// sharing mode.
OpenResult open_host_file(const std::string& host_path, OpenMode mode, Sharing sharing);

// A file that lives in memory only, holding `bytes`: lets a text be read
// exactly as the readers of real files read it, without writing one.
OpenResult open_memory_file(const std::string& bytes, bool text);

}  // namespace platform
