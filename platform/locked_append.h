// Appending one line to a file that another program reads under the
// sharing rules: under an exclusive lock, waited for a short while, so that
// the reader never sees half a line and the writer never interleaves with
// another writer.
#pragma once

#include <string>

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

// Appends `line` and CR LF to `host_path`, creating the file when it is
// missing. When the file's last line has no line end, one is written first,
// so `line` always starts a line of its own; a Ctrl-Z end-of-file mark that
// ends the file gives its place to the line. A write that cannot complete
// is taken back: the file is left as it was.
AppendOutcome append_line_under_lock(const std::string& host_path, const std::string& line,
                                     unsigned wait_ms);

}  // namespace platform
