// Appending one line to a file that another program reads under the
// sharing rules: under an exclusive lock, waited for a short while, so that
// the reader never sees half a line and the writer never interleaves with
// another writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos_file.h"

namespace platform {

struct AppendOutcome {
  enum Result {
    Appended,
    NotOpened,    // missing directory, no right, or another fault: see `error`
    NotAFile,     // a FIFO, a device or a directory in the file's place
    LockNotHad,   // another program held the file for the whole wait
    WriteFailed,  // the disk was full or the size limit reached: see `error`
  };
  Result result = Appended;
  int error = 0;  // the system's error number, where there is one
};

// A text file held under an exclusive lock for as long as `file` lives.
struct LockedFile {
  std::unique_ptr<DosFile> file;  // null when not had: `outcome` says why
  AppendOutcome outcome;          // Appended when had
};

// Opens `host_path` for reading and writing, creating it when it is
// missing, and takes its exclusive lock, trying again until `wait_ms` has
// passed.
LockedFile open_under_lock(const std::string& host_path, unsigned wait_ms);

// Appends `line` and CR LF where the file's text ends for a reader of its
// last `reader_window` bytes (tail_text_end): a Ctrl-Z end-of-file mark and
// whatever follows it give their place to the line, as a DOS program
// appending in text mode writes it, or the line would stand where that
// reader never sees it. When the text's last line has no line end, one is
// written first, so `line` always starts a line of its own. A write that
// cannot complete is taken back: the file is left as it was.
AppendOutcome append_line(DosFile& file, const std::string& line, std::int64_t reader_window);

}  // namespace platform
