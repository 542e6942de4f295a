// The lockout list RINGSEC.DAT: the sysop's caller numbers to warn about or
// to refuse. Every line is an entry, cut by fixed columns (from 1):
//
//   1-4   code     names the message file CALL<code>.CID in text_dir; may be blank
//   5     flag     "!" makes the entry a warning, anything else a lock
//   6-    pattern  compared with the caller number, "?" matching any character
//
// The cutting works on the 128-byte buffer a line is read into: every byte
// of value 32 or less among its first 15 bytes becomes a string end, the
// pattern runs from column 6 to the first string end (or to the end of the
// line read, line feed included), a warning's "!" becomes a string end, and
// the code runs from column 1 to the first string end. So a lock line whose
// column 5 holds a byte above 32 has a code that runs on into the pattern.
//
// The cutting and the matching do no I/O, so other tools can reuse them.
#pragma once

#include <cstddef>
#include <string>

#include "platform/dos_file.h"
#include "records/list_reader.h"
#include "run/stage_findings.h"

namespace ringsec {

// In the installation directory, whatever the configuration says.
inline constexpr const char* LOCKOUT_LIST = "RINGSEC.DAT";
// One read of the list (list_reader.h).
inline constexpr std::size_t LOCKOUT_LINE_SIZE = LIST_PIECE_SIZE;
// Index of the pattern's first character in a line: column 6.
inline constexpr std::size_t LOCKOUT_PATTERN_AT = 5;
// Bytes of a line in which a control byte or a blank is a string end.
inline constexpr std::size_t LOCKOUT_CUT_COLUMNS = 15;
// A line needs this many characters before its line end to be an entry.
inline constexpr std::size_t LOCKOUT_ENTRY_MINIMUM = 4;

// An entry cut from a line buffer; code and pattern point into that buffer.
struct LockoutEntry {
  // False for a line with fewer than four characters before its line end
  // (a blank line among them): it has no flag column and is passed over.
  bool is_entry = false;
  bool warning = false;
  const char* code = "";
  const char* pattern = "";
};

// Cuts the fields of a line in place. `line` is a LOCKOUT_LINE_SIZE buffer
// holding the `length` bytes read followed by a terminator; the bytes
// after the line within the cut columns are cleared first, so nothing of
// an earlier line takes part.
LockoutEntry cut_lockout_line(char* line, std::size_t length);

// Compares position by position while both strings have characters; "?" in
// the pattern matches anything. A shorter pattern is a prefix, an empty one
// matches every number.
bool wildcard_match(const char* number, const char* pattern);

// Whether the entry of a piece read from the list applies to a number:
// cut_lockout_line and wildcard_match of a copy of it, without the copy.
bool lockout_piece_applies(const char* piece, std::size_t length, const char* number);

// Whether LockoutListReader may pass lines over for `number`.
bool may_pass_lockout_lines(const char* number);

// Reads the list one piece at a time, each an entry of its own, knowing
// where in the file it came from (ListReader).
class LockoutListReader : public ListReader {
 public:
  explicit LockoutListReader(platform::DosFile& list) : ListReader(list) {}
  // Reads and cuts the next piece into `line`; false at the end of the
  // file. A last line without a line feed is not examined.
  bool next(char (&line)[LOCKOUT_LINE_SIZE], LockoutEntry& entry);
  // Between lines, passes over the whole lines that lie next in the file's
  // buffer, are read as one piece each and do not apply to `number`, up to
  // the first line that does not pass; next_piece() reads that one. For a
  // number of which no byte is 32 or less (may_pass_lockout_lines).
  void pass_lines_not_applying(const char* number);
};

// Reads `list` up to the first entry whose pattern matches `number`.
LockoutMatch find_lockout_entry(platform::DosFile& list, const char* number);

// Room for a full text_dir field, "\CALL", the longest code and ".CID".
inline constexpr std::size_t MESSAGE_FILE_PATH_SIZE = 192;

// The message file of a code: text_dir + "\CALL" + code + ".CID".
void form_message_file_path(char (&path)[MESSAGE_FILE_PATH_SIZE], const char* text_dir,
                            std::size_t text_dir_size, const char* code);

// The stage: applies the first entry whose pattern matches caller_number.
// A warning is noted and the run goes on; a lock hangs up. The stage observer hears of the entry
// that applies before anything is shown.
void check_lockout_list();

}  // namespace ringsec
