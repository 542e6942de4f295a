// Appending one line to a file that another program reads under the
// sharing rules: under an exclusive lock, waited for a short while, so that
// the reader never sees half a line and the writer never interleaves with
// another writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/fault.h"

namespace platform {

// A text file held under an exclusive lock for as long as `file` lives.
struct LockedFile {
  std::unique_ptr<DosFile> file;  // null when not had: `fault` says why
  Fault fault;
};

// Opens the file at `place` for reading and writing, creating it when it
// is missing, and takes its exclusive lock, trying again until `wait_ms`
// has passed; the file locked is the one its name holds then (one moved
// away meanwhile, a log rotated, is let go for the new one). Not had: the
// open's fault (with the system's error number), NotAFile, or
// SharingViolation when another program held the file for the whole wait.
LockedFile open_under_lock(const DosPlace& place, unsigned wait_ms);

// Appends `line` and CR LF where the file's text ends for a reader of its
// last `reader_window` bytes (tail_text_end): a Ctrl-Z end-of-file mark and
// whatever follows it give their place to the line, as a DOS program
// appending in text mode writes it, or the line would stand where that
// reader never sees it. When the text's last line has no line end, one is
// written first, so `line` always starts a line of its own. A write that
// cannot complete is taken back, the file left as it was: WriteFailed.
Fault append_line(DosFile& file, const std::string& line, std::int64_t reader_window);

}  // namespace platform
