#include "locking/lockout_entries.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_file.h"
#include "records/lockout_list.h"
#include "run/caller_number.h"
#include "screening/call_records.h"

namespace ringsec::locking {
namespace {

constexpr char CTRL_Z = '\x1A';
// The characters before the line end that one read of the list takes: a
// longer line is read on as an entry of its own.
constexpr std::size_t LINE_CHARACTERS = LOCKOUT_LINE_SIZE - 2;
// Characters a DOS file name cannot hold, besides blanks and controls.
constexpr char NOT_IN_A_NAME[] = "\"*+,./:;<=>?[\\]|";

// What of a pattern is compared: its line feed left out, at most twelve.
std::string compared(const std::string& pattern) {
  std::string text = pattern;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.size() > CALLER_NUMBER_LENGTH) text.resize(CALLER_NUMBER_LENGTH);
  return text;
}

// The text after the pattern on the piece's line, for the sysop: what a
// call never compares.
std::string note_of(const char* piece, std::size_t length, const std::string& pattern) {
  std::string raw(piece, length);
  if (!raw.empty() && raw.back() == '\n') raw.pop_back();
  std::size_t after = LOCKOUT_PATTERN_AT + compared(pattern).size();
  if (after >= raw.size()) return "";
  std::string note = raw.substr(after);
  note.erase(0, note.find_first_not_of(' '));
  return note;
}

}  // namespace

std::string typed_pattern(const std::string& text) {
  if (text.size() != CALLER_NUMBER_DIGITS) return text;
  for (char c : text) {
    if (c < '0' || c > '9') return text;
  }
  return text.substr(0, 3) + "-" + text.substr(3, 3) + "-" + text.substr(6);
}

std::optional<std::string> pattern_problem(const NewEntry& entry) {
  const std::string& p = entry.pattern;
  if (p.empty()) {
    return std::string(
        "give a number (613-555-0123), a prefix (613-555-) or a pattern with ? (613-???-0123)");
  }
  for (char c : p) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u == 127) {
      return std::string(
          "a blank or control byte in a pattern: within columns 6 to 15 it ends the pattern, "
          "after them it is compared with the number, which never holds one");
    }
  }
  if (p.size() == CALLER_NUMBER_LENGTH - 2 || p.size() == CALLER_NUMBER_LENGTH - 1) {
    return "a pattern of " + std::to_string(p.size()) +
           " characters never matches: its line end falls in column " +
           std::to_string(LOCKOUT_PATTERN_AT + 1 + p.size()) +
           ", past column 15, and is compared " + "with the number's character " +
           std::to_string(p.size() + 1) + "; give the whole number, or fill it up with ? (" +
           shown_text(p) + std::string(CALLER_NUMBER_LENGTH - p.size(), '?') + ")";
  }
  if (p.size() > CALLER_NUMBER_LENGTH) {
    return std::string("a caller number has 12 characters (AAA-EEE-NNNN); no more are compared");
  }
  LockoutCoverage coverage = coverage_of_pattern(p);
  if (coverage.dead) {
    return "never matches: " + shown_quoted(std::string(1, p[coverage.dead_at])) +
           " can never be " + "character " + std::to_string(coverage.dead_at + 1) +
           " of a caller number (AAA-EEE-NNNN, the dashes 4th and 8th)";
  }
  if (coverage.all()) {
    return std::string(entry.warning ? "matches every number: every caller would be warned of"
                                     : "matches every number: every caller would be locked out") +
           "; write such an entry in RINGSEC.DAT by hand if that is meant";
  }
  return std::nullopt;
}

std::optional<std::string> option_problem(const NewEntry& entry) {
  const std::string code = "--code " + shown_quoted(entry.code) + ": ";
  if (entry.code.size() > CODE_MAX) {
    return code + "a code has at most four characters (columns 1 to 4 of the entry)";
  }
  for (char c : entry.code) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || std::strchr(NOT_IN_A_NAME, c) != nullptr) {
      return code + shown_quoted(std::string(1, c)) +
             " cannot stand in a code: the code names the message file CALLcode.CID";
    }
  }
  for (char c : entry.note) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return std::string("--note: a control byte would break the line");
  }
  std::size_t length =
      LOCKOUT_PATTERN_AT + entry.pattern.size() + (entry.note.empty() ? 0 : entry.note.size() + 1);
  if (length > LINE_CHARACTERS) {
    return "--note: the line would have " + std::to_string(length) + " characters; a call reads " +
           std::to_string(LINE_CHARACTERS) +
           " and takes the rest for an entry of its own: shorten the note";
  }
  return std::nullopt;
}

std::optional<std::string> entry_problem(const NewEntry& entry) {
  if (std::optional<std::string> problem = pattern_problem(entry)) return problem;
  return option_problem(entry);
}

std::string entry_line(const NewEntry& entry) {
  std::string line = entry.code;
  line.resize(CODE_MAX, ' ');
  line += entry.warning ? '!' : ' ';
  line += entry.pattern;
  if (!entry.note.empty()) line += " " + entry.note;
  line += "\r\n";
  return line;
}

ListText read_list(const std::string& bytes) {
  ListText list;
  std::size_t z = bytes.find(CTRL_Z);
  list.ctrl_z = z != std::string::npos;
  list.text_end = list.ctrl_z ? z : bytes.size();
  // Read by the reader a call reads it with, from a copy in memory.
  platform::OpenResult file = platform::open_memory_file(bytes, true);
  if (!file) return list;
  LockoutListReader reader(*file.file);
  char line[LOCKOUT_LINE_SIZE];
  LockoutEntry cut;
  std::size_t line_begin = 0;
  std::size_t first_of_line = 0;
  for (;;) {
    auto piece_begin = static_cast<std::size_t>(file.file->position());
    if (!reader.next(line, cut)) break;
    if (!reader.continuation()) {
      line_begin = piece_begin;
      first_of_line = list.entries.size();
    }
    ListedEntry e;
    e.line = reader.line_number();
    e.continuation = reader.continuation();
    e.offset = reader.offset();
    e.line_begin = line_begin;
    e.is_entry = cut.is_entry;
    if (cut.is_entry) {
      e.warning = cut.warning;
      e.code = cut.code;
      e.pattern = cut.pattern;
      e.coverage = coverage_of_pattern(e.pattern);
    }
    list.entries.push_back(std::move(e));
    // The pieces of the line, now that its end is known.
    if (reader.ends_line()) {
      auto end = static_cast<std::size_t>(file.file->position());
      for (std::size_t i = first_of_line; i < list.entries.size(); ++i) {
        list.entries[i].line_end = end;
        list.entries[i].long_line = list.entries.size() - first_of_line > 1;
      }
    }
  }
  list.unterminated = reader.unterminated();
  list.unterminated_line = reader.ends_line() ? reader.line_number() + 1 : reader.line_number();
  // The notes, from the lines as they stand.
  for (ListedEntry& e : list.entries) {
    if (!e.is_entry || e.line_end == 0) continue;
    std::string text = bytes.substr(e.line_begin, e.line_end - e.line_begin);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (e.offset < text.size()) {
      std::string piece = text.substr(e.offset, LOCKOUT_LINE_SIZE - 1);
      e.note = note_of(piece.data(), piece.size(), e.pattern);
    }
  }
  return list;
}

std::string with_last_line_ended(const std::string& bytes, const ListText& list) {
  if (!list.unterminated) return bytes;
  bool bare_cr = list.text_end > 0 && bytes[list.text_end - 1] == '\r';
  return bytes.substr(0, list.text_end) + (bare_cr ? "\n" : "\r\n") + bytes.substr(list.text_end);
}

Placement place_entry(const ListText& list, const NewEntry& entry) {
  Placement placement;
  LockoutCoverage mine = coverage_of_pattern(entry.pattern);
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const ListedEntry& e = list.entries[i];
    if (!e.is_entry || e.coverage.dead) continue;
    if (e.coverage.covers(mine)) {
      placement.before = i;
      placement.changes_nothing = e.warning == entry.warning && e.code == entry.code;
      return placement;
    }
    if (e.coverage.overlaps(mine)) placement.partly_first.push_back(i);
  }
  return placement;
}

std::string with_entry(const std::string& bytes, const ListText& list, const Placement& placement,
                       const NewEntry& entry) {
  std::size_t at = placement.before ? list.entries[*placement.before].line_begin : list.text_end;
  return bytes.substr(0, at) + entry_line(entry) + bytes.substr(at);
}

Removal plan_removal(const ListText& list, const std::string& pattern) {
  Removal removal;
  std::string target = compared(pattern);
  LockoutCoverage coverage = coverage_of_pattern(pattern);
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const ListedEntry& e = list.entries[i];
    if (!e.is_entry) continue;
    if (compared(e.pattern) == target) {
      (e.long_line || e.line_end == 0 ? removal.kept : removal.lines).push_back(i);
    } else if (e.coverage.overlaps(coverage)) {
      removal.overlapping.push_back(i);
    }
  }
  return removal;
}

std::string without_entries(const std::string& bytes, const ListText& list,
                            const Removal& removal) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t i : removal.lines) {
    const ListedEntry& e = list.entries[i];
    out += bytes.substr(from, e.line_begin - from);
    from = e.line_end;
  }
  return out + bytes.substr(from);
}

std::string entry_name(const ListedEntry& entry) {
  std::string where = "line " + std::to_string(entry.line);
  if (entry.continuation) where += " after byte " + std::to_string(entry.offset);
  if (!entry.is_entry) return where;
  std::string numbers =
      entry.coverage.dead ? shown_quoted(compared(entry.pattern)) : entry.coverage.shape();
  return where + " (" + (entry.warning ? "warning " : "lock ") + shown_quoted(entry.code) + ", " +
         numbers + ")";
}

std::string matched_numbers(const LockoutCoverage& c) {
  if (c.dead) return "no number";
  if (c.all()) return "every number";
  std::string shape = c.shape();
  std::size_t free = shape.find('?');
  if (free == std::string::npos) return "the number " + shape;
  if (shape.find_first_not_of("?-", free) == std::string::npos) {
    std::string prefix = shape.substr(0, free);
    if (!prefix.empty() && prefix.back() == '-') prefix.pop_back();
    return "every number that begins " + prefix;
  }
  return "every number " + shape + " (? any digit)";
}

}  // namespace ringsec::locking
