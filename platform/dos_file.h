// Files as a DOS program sees them: text or binary, with a sharing mode.
//
// Text files drop CR bytes on reading and end at a Ctrl-Z byte; on writing a
// line feed is stored as CR LF. Sharing "deny-write" is an advisory lock
// taken without waiting: exclusive when the file is opened with write
// access, shared when it is only read. So an open fails exactly where DOS's
// sharing rules refuse it: a reader while another program writes, a writer
// while another program holds the file at all. "Deny-none" takes no lock.
//
// Only regular files are files here: a FIFO or a device in a file's place
// is opened without waiting and then counts as a file that cannot be
// opened, so that it never holds the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos_path.h"
#include "platform/fault.h"
#include "platform/posix_io.h"

namespace platform {

enum class OpenMode {
  ReadBinary,     // "rb": must exist
  ReplaceBinary,  // "wb", safely: written beside the file and put in its
                  // place by commit(), so a failed write leaves it as it was
                  // and a reader sees the old file or the new one, never a
                  // part; the new file takes the old one's mode, and its
                  // owner and group where this process may give them. While
                  // it is open, no other replacement of a file in the same
                  // folder may begin (SharingViolation), so two editors that
                  // read, change and replace a file never lose a change
  ReadText,       // "rt": must exist
  AppendText,     // "a+": created when missing, every write appended
  UpdateText,     // "r+": must exist, read and written in place
};

enum class Sharing { DenyWrite, DenyNone };

// Why an open failed, in a few words for the sysop.
const char* open_failure_text(const Fault& fault);

struct OpenResult;

// One line read from a text file.
struct LineRead {
  std::size_t length = 0;    // bytes stored in the buffer, before the terminator
  bool reached_end = false;  // the read ran into the end of the file
};

// One line read from a text file and left where it lies: the bytes stay
// valid up to the next read, seek or write of the file.
struct LineView {
  const char* data = "";
  std::size_t length = 0;    // bytes of the piece, its line feed included
  bool reached_end = false;  // as LineRead's
};

class DosFile {
 public:
  // An empty `fd` makes a file that reads as empty and drops every write.
  DosFile(OwnedFd fd, bool text, bool append);
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Binary read from the current position; returns the bytes read.
  std::size_t read(void* buffer, std::size_t size);
  // Binary read at an absolute offset, leaving the position alone.
  std::size_t read_at(void* buffer, std::size_t size, std::int64_t offset);
  // Text read as fgets: up to and including the next line feed, at most
  // size - 1 bytes, NUL-terminated. CR bytes are dropped; Ctrl-Z ends the
  // file.
  LineRead read_line(char* buffer, std::size_t size);
  // The same piece read_line(buffer, size) would read, handed out without
  // a copy where it lies whole in the file's buffer. `size` is at most
  // LINE_VIEW_SIZE; the piece holds no terminator.
  static constexpr std::size_t LINE_VIEW_SIZE = 256;
  LineView read_line_view(std::size_t size);
  // The whole lines that lie next in the file's buffer as they are stored,
  // for a search to pass over many at once: from the next byte through the
  // last line feed before the first CR that no line feed follows, or the
  // first Ctrl-Z. The lines read there would be these bytes with the CR of
  // each CR LF dropped, a line longer than a piece cut into pieces. Empty
  // when no whole line lies there (the next read goes on as usual). The
  // bytes stay valid up to the next read, seek or write, and the 16 after
  // them may be read, so that a search may load 16 at a time.
  LineView buffered_lines();
  // Takes the first `bytes` of buffered_lines() as read; they end after a
  // line feed.
  void pass_buffered(std::size_t bytes);

  // Writes; text files store a line feed as CR LF. A write is whole or not
  // at all: when not every byte reached the file (a full disk, the size
  // limit), the file is put back as it was before it, with its length and
  // the bytes it overwrote, and false is returned.
  bool write(const void* data, std::size_t size);
  bool write_text(const char* text);
  // Whether a write has failed on this file, the last one's fault
  // (WriteFailed), and why, as the system says.
  bool write_failed() const { return write_fault_.failed(); }
  const Fault& write_fault() const { return write_fault_; }
  const char* write_error_text() const { return write_fault_.system_text(); }
  // Whether a read met an error of the system rather than the end of the
  // file (Failed, with its errno). Either ends what is read, so a reader
  // that must tell "not in the file" from "not read" asks here.
  bool read_failed() const { return read_fault_.failed(); }
  const Fault& read_fault() const { return read_fault_; }

  std::int64_t size() const;
  // Absolute byte position, as fseek with SEEK_SET.
  bool seek(std::int64_t offset);
  // The byte position of the next read or write, as ftell.
  std::int64_t position() const { return position_; }
  // Makes the file `length` bytes long.
  bool truncate(std::int64_t length);
  bool sync();
  // For ReplaceBinary: syncs the written file and puts it in place of the
  // old one. With `backup_name`, a name in the same folder, the old file is
  // kept under that name first (an older backup gives way to it).
  bool commit(const char* backup_name = nullptr);

 private:
  friend OpenResult open_replacement(const DosPlace&, Sharing);
  bool fill_buffer();
  void put_back(std::int64_t start, const std::string& overwritten, std::int64_t length);

  OwnedFd fd_;
  bool text_;
  bool append_;
  Fault write_fault_;          // of the last write that failed
  Fault read_fault_;           // of the last read that failed
  bool at_end_ = false;        // a Ctrl-Z or the end of the file was met
  std::int64_t position_ = 0;  // logical position of the next byte
  // Text is read 32 KiB at a time: the lists of 100,000 lines cost their
  // reader a read call per 32 KiB, not per 4.
  static constexpr std::size_t BUFFER_SIZE = 32768;
  // Room past the bytes read, so that a scan may load whole blocks.
  static constexpr std::size_t SCAN_SLACK = 16;
  unsigned char buffer_[BUFFER_SIZE + SCAN_SLACK];
  char piece_[LINE_VIEW_SIZE];  // a piece read_line_view had to put together
  std::size_t buffered_ = 0;
  std::size_t consumed_ = 0;
  // buffered_lines() ends its lines at plain_end_; the byte at scan_end_
  // (below buffered_) is the CR or Ctrl-Z that stopped its last scan.
  std::size_t plain_end_ = 0;
  std::size_t scan_end_ = 0;
  OwnedFd replace_folder_;      // ReplaceBinary: the folder of both names below
  std::string replace_temp_;    // ReplaceBinary: the file being written
  std::string replace_target_;  // ReplaceBinary: the file it replaces
  OwnedFd replace_lock_;        // ReplaceBinary: the folder, locked for the replacement
};

// The file, or why it could not be opened: NotFound, SharingViolation,
// Denied, NotAFile or Failed.
struct OpenResult {
  std::unique_ptr<DosFile> file;
  Fault error;
  explicit operator bool() const { return file != nullptr; }
};

// The lock of a deny-write sharing mode on `fd`, taken without waiting:
// exclusive with write access, shared for reading. SharingViolation while
// another program holds a lock in the way; a file system without locks is
// no fault.
Fault take_sharing_lock(int fd, bool write_access);

// Where the text of a DOS text file of `size` bytes ends for a reader that
// reads only its last `window` bytes: at the first Ctrl-Z among them, the
// end-of-file mark past which no DOS reader sees anything, or else at
// `size`. The report reader and the append to its file both take the end
// of the phone log's text from here, so they never disagree on it.
std::int64_t tail_text_end(DosFile& file, std::int64_t size, std::int64_t window);

// Opens the file at `place` (found from a DOS path) with a mode and a
// sharing mode. A file held under its lock is the one its name holds once
// the lock is had: one that another program moved away meanwhile (a log
// rotated) is let go and the name opened again.
OpenResult open_place(const DosPlace& place, OpenMode mode, Sharing sharing);
// The place was reached through a link, and nothing is there.
bool leads_nowhere(const DosPlace& place);
// open_place's work for ReplaceBinary.
OpenResult open_replacement(const DosPlace& target, Sharing sharing);
// Opens `host_path`, a path of this machine whose names are exact.
OpenResult open_host_file(const std::string& host_path, OpenMode mode, Sharing sharing);

// A file that lives in memory only, holding `bytes`: lets a text be read
// exactly as the readers of real files read it, without writing one.
OpenResult open_memory_file(const std::string& bytes, bool text);

}  // namespace platform
