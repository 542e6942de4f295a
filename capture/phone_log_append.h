// The report appended to the phone log, and what a failed append does to
// the report before it: left standing as the last line, unmarked, it would
// be screened for the call that is ringing.
#pragma once

#include <memory>
#include <string>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/locked_append.h"

namespace ringsec::capture {

struct ReportAppend {
  platform::Fault fault;
  // The last report before this one, after an append that failed.
  enum class Older {
    Untouched,   // appended; or marked already, or none there
    MarkedUsed,  // the mark written in place over its line end
    NotMarked,   // even that failed: see `mark_error`
    Unknown,     // the log was not had: its last report stands as it was
  };
  Older older = Older::Untouched;
  int mark_error = 0;
  // The phone log, still under its lock, whenever the lock was had.
  std::unique_ptr<platform::DosFile> log;
  // The last report before this one, as it was appended (its annotation,
  // or ringsec's mark, left out); empty when there was none or the log was
  // not had.
  std::string previous;
};

// Appends `line` to the phone log at `place`, where ringsec's report
// reader will find it, and says what the report before it was. When the
// file was had but the line could not be written (a full disk, the size
// limit), a last report not yet marked as used gets the mark, which needs
// no room.
ReportAppend append_report(const platform::DosPlace& place, const std::string& line,
                           unsigned wait_ms);

}  // namespace ringsec::capture
