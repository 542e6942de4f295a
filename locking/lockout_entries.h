// RINGSEC.DAT as the sysop's tool changes it: the list read as a call
// reads it, an entry written so that it matches what it is meant to, put
// before any earlier entry that would otherwise apply, and entries taken
// out, with every other byte of the list kept as it stands. Nothing here
// opens a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "records/lockout_coverage.h"

namespace ringsec::locking {

// An entry the sysop asks for.
struct NewEntry {
  bool warning = false;
  std::string code;     // up to four characters
  std::string pattern;  // the 12-character number, a prefix or a pattern with "?"
  std::string note;     // after the pattern, set off by a blank
};

// The most characters of a code: columns 1 to 4.
inline constexpr std::size_t CODE_MAX = 4;

// A number as the sysop may type it: ten digits become AAA-EEE-NNNN;
// anything else stands as typed.
std::string typed_pattern(const std::string& text);

// Why the entry cannot be written as asked, or nothing when it can: a
// pattern that could never match a caller number (10 or 11 characters, a
// blank, a character no number holds there, more than 12), one that
// matches every number, a code that is longer than four characters or
// would not make a message file's name, a note that would break the line.
std::optional<std::string> entry_problem(const NewEntry& entry);
// The two halves of it: what is wrong with the pattern itself, and what
// with the code or the note, which names the option it is about.
std::optional<std::string> pattern_problem(const NewEntry& entry);
std::optional<std::string> option_problem(const NewEntry& entry);

// The entry's line: the code in columns 1 to 4, the flag in column 5 ("!"
// for a warning, a blank for a lock), the pattern from column 6, a blank
// and the note, CR LF.
std::string entry_line(const NewEntry& entry);

// One entry of the list, or one line of it that is passed over, as a call
// reads it.
struct ListedEntry {
  unsigned line = 0;                         // file line, from 1
  bool continuation = false;                 // the rest of a line longer than 127 bytes
  std::size_t offset = 0;                    // bytes of its line before it
  std::size_t line_begin = 0, line_end = 0;  // the bytes of its file line
  bool long_line = false;                    // the line has more than one piece
  bool is_entry = false;                     // false for a line of fewer than four characters
  bool warning = false;
  std::string code;
  std::string pattern;  // as compared, its line feed included when it has one
  std::string note;     // the rest of the line after the pattern, for the sysop
  LockoutCoverage coverage;
};

// The list's bytes as a call reads them.
struct ListText {
  std::vector<ListedEntry> entries;
  // Where a Ctrl-Z ends the text (the bytes from it on are never read), or
  // the size.
  std::size_t text_end = 0;
  bool ctrl_z = false;
  // The text ends in a line without its line end, which is never read.
  bool unterminated = false;
  unsigned unterminated_line = 0;
};
ListText read_list(const std::string& bytes);

// The same bytes with a line end after a last line that has none, so that
// it is read; unchanged when every line has one. The Ctrl-Z and what
// follows it stay where they are, after the text.
std::string with_last_line_ended(const std::string& bytes, const ListText& list);

// Where a new entry goes: before the first earlier entry that matches every
// number it matches (that entry would otherwise apply), or at the end of
// the text. Entries before it that match some of its numbers go on
// applying to those.
struct Placement {
  std::optional<std::size_t> before;  // index into entries
  bool changes_nothing = false;       // that entry does what the new one would
  std::vector<std::size_t> partly_first;
};
Placement place_entry(const ListText& list, const NewEntry& entry);

// The bytes with the line of `entry` inserted where `placement` says.
std::string with_entry(const std::string& bytes, const ListText& list, const Placement& placement,
                       const NewEntry& entry);

// The entries whose pattern is `pattern` (the first twelve characters
// compared, a line end left out) and that can be taken out by their lines;
// those on a line longer than 127 bytes, of which each piece is an entry,
// cannot.
struct Removal {
  std::vector<std::size_t> lines;        // indices of entries whose lines go
  std::vector<std::size_t> kept;         // matching, but on a long line
  std::vector<std::size_t> overlapping;  // other entries that match some of its numbers
};
Removal plan_removal(const ListText& list, const std::string& pattern);
std::string without_entries(const std::string& bytes, const ListText& list, const Removal& removal);

// The entry as the sysop reads it: 'line 3 (lock "BAD", 613-555-0???)'.
std::string entry_name(const ListedEntry& entry);
// What numbers an entry matches, in words.
std::string matched_numbers(const LockoutCoverage& coverage);

}  // namespace ringsec::locking
