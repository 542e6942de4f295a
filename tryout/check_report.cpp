/*
 * Names the machine's path of a reported file, tests text against the form of a caller number, and
 * looks for two things that spoil a list file: lines too long for one read, and bytes after a
 * Ctrl-Z. LongLines is fed each piece as the caller reads it and keeps one flag between calls, so
 * end() must follow the last piece. check_ctrl_z opens the list itself, in binary, and needs no
 * reader.
 */
#include "tryout/check_report.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "records/lockout_coverage.h"
#include "run/caller_number.h"
#include "run/run_state.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {

void Report::introduce(const std::string& file) {
  // The name counts as introduced even when no host path is found, so the lookup runs once for a
  // file.
  if (!introduced_.insert(file).second) return;
  std::string host = host_path_of(file);
  if (!host.empty()) out_ << printable(file) << " is " << printable(host) << " on this machine\n";
}

bool can_be_caller_number(const char* text) {
  // Checked first, so that the loop below cannot run past the end of a shorter text.
  if (std::strlen(text) != CALLER_NUMBER_LENGTH) return false;
  for (std::size_t i = 0; i < CALLER_NUMBER_LENGTH; ++i) {
    if (!number_can_hold(i, text[i])) return false;
  }
  return true;
}

// A piece of 127 bytes without a line feed: the line goes on in the next
// piece, which is a line of its own for the reader unless it is the line
// feed alone (a line of exactly 127 bytes).
bool LongLines::passed_over(const ListReader& reader, const char* piece, Report& report) {
  if (pending_) {
    pending_ = false;
    if (reader.length() == 1 && reader.ends_line()) return true;
    tell(reader, report);
  }
  pending_ = reader.length() == LIST_PIECE_SIZE - 1 && piece[reader.length() - 1] != '\n';
  return false;
}

void LongLines::end(const ListReader& reader, Report& report) {
  if (pending_) tell(reader, report);
}

void LongLines::tell(const ListReader& reader, Report& report) {
  report.finding(Place{file_, reader.line_number()},
                 std::string("longer than 127 bytes: the rest is read as ") + rest_is_);
}

void check_ctrl_z(const char* list, Report& report) {
  platform::OpenResult file = platform::current().open_file(list, platform::OpenMode::ReadBinary,
                                                            platform::Sharing::DenyNone);
  if (!file) return;
  char chunk[8192];
  unsigned line = 1;
  bool seen = false;
  unsigned ctrl_z_line = 0;
  std::size_t after = 0;
  while (std::size_t n = file.file->read(chunk, sizeof chunk)) {
    // With "ab\nc", a Ctrl-Z and "de" in one chunk, upto is 4 and one line feed lies before it, so
    // ctrl_z_line becomes 2 and after ends at 2.
    std::size_t from = 0;
    if (!seen) {
      const char* z = static_cast<const char*>(std::memchr(chunk, '\x1A', n));
      std::size_t upto = z != nullptr ? static_cast<std::size_t>(z - chunk) : n;
      line += static_cast<unsigned>(std::count(chunk, chunk + upto, '\n'));
      if (z == nullptr) continue;
      seen = true;
      ctrl_z_line = line;
      from = upto;
    }
    // The count starts on the Ctrl-Z itself, which the test leaves out; later chunks are counted
    // from their first byte.
    for (std::size_t i = from; i < n; ++i) {
      if (chunk[i] != '\x1A' && chunk[i] != '\r' && chunk[i] != '\n') ++after;
    }
  }
  if (after > 0) {
    report.finding(Place{list, ctrl_z_line},
                   "a Ctrl-Z ends the file here for ringsec: the " + std::to_string(after) +
                       " bytes after it (a DOS COPY A+B leaves one) are never read, so no line "
                       "after it ever matches");
  }
}

}  // namespace ringsec::tryout
