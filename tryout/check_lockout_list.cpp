// The check of the lockout list: entries that can never match, match every
// number or never apply behind an earlier one, lines passed over, message
// files missing.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "records/lockout_coverage.h"
#include "records/lockout_list.h"
#include "run/caller_number.h"
#include "run/run_state.h"
#include "tryout/checkers.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {
namespace {

// An entry that can match some number, kept so that a later entry it covers can name its place,
// kind and pattern.
struct Entry {
  Place where;
  bool warning;
  std::string code;
  std::string pattern;
  LockoutCoverage coverage;
};

std::string kind_of(const Entry& e) {
  return std::string(e.warning ? "warning" : "lock") + " " + quoted(e.code);
}

// The coverage of an entry's pattern, with what makes it never match, or
// what of it is never compared, told where it stands.
LockoutCoverage coverage_of(const std::string& pattern, const Place& where, Report& report) {
  LockoutCoverage c = coverage_of_pattern(pattern);
  if (c.dead) {
    std::size_t i = c.dead_at;
    char p = pattern[i];
    // Columns count from 1 while i counts from 0: with the pattern at offset 5, index 0 is column
    // 6.
    std::size_t column = LOCKOUT_PATTERN_AT + 1 + i;
    // The line feed and the blank have causes of their own, so they are told apart before the
    // general case. A line feed at index 7 has seven characters before it and meets the number's
    // eighth.
    if (p == '\n') {
      report.finding(where, "never matches: the pattern has " + std::to_string(i) +
                                " characters before the line end, so the line feed is "
                                "compared with the number's character " +
                                std::to_string(i + 1));
    } else if (p == ' ') {
      report.finding(where, "never matches: the blank in column " + std::to_string(column) +
                                " is compared with the number (only blanks in columns 6 to "
                                "15 end a pattern)");
    } else {
      report.finding(where, "never matches: " + quoted(std::string(1, p)) + " in column " +
                                std::to_string(column) + " can never equal character " +
                                std::to_string(i + 1) + " of a caller number (DDD-DDD-DDDD)");
    }
    return c;
  }
  // The line feed is part of the pattern, so a full 12-character pattern has size 13. Dropping the
  // line feed leaves nothing, and no note is made.
  if (pattern.size() > CALLER_NUMBER_LENGTH) {
    std::string rest = pattern.substr(CALLER_NUMBER_LENGTH);
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    if (!rest.empty()) {
      report.note(where, "only the first 12 pattern characters are compared; " + quoted(rest) +
                             " is never compared");
    }
  }
  return c;
}

// Whether each code's message file opens, asked once per code.
using MessageFiles = std::unordered_map<std::string, bool>;

// A code found once is never mentioned again, while a missing file is reported for every entry
// that uses it, without another attempt to open it.
void check_message_file(const Entry& e, MessageFiles& known, Report& report) {
  if (e.warning && e.code.empty()) return;  // shows no file
  // emplace leaves a known code's answer untouched, and fresh is true only the first time a code
  // is met.
  auto [it, fresh] = known.emplace(e.code, false);
  if (!fresh && it->second) return;
  char path[MESSAGE_FILE_PATH_SIZE];
  form_message_file_path(path, config.text_dir, sizeof config.text_dir, e.code.c_str());
  if (fresh) {
    // Only whether the open succeeded is kept; the result itself is a temporary gone at the end of
    // the statement.
    it->second = static_cast<bool>(platform::current().open_file(path, platform::OpenMode::ReadText,
                                                                 platform::Sharing::DenyNone));
  }
  if (it->second) return;
  // A lock without a code still has the built-in refusal to show, so this is a note and does not
  // count as a problem.
  if (e.code.empty()) {
    report.note(e.where, "lock with a blank code: its message file " + quoted_dos_path(path) +
                             " is missing, so the built-in refusal is shown");
  } else {
    report.finding(e.where, "message file " + quoted_dos_path(path) + " of code " + quoted(e.code) +
                                " is missing: the summary notes (File Not Found!)");
  }
}

}  // namespace

void check_lockout_list_file(Report& report) {
  platform::OpenResult list = platform::current().open_file(
      LOCKOUT_LIST, platform::OpenMode::ReadText, platform::Sharing::DenyWrite);
  if (!list) {
    // As the call's own stage decides: only a missing list lets every call on.
    if (list.error.kind == platform::FaultKind::NotFound) {
      report.finding(LOCKOUT_LIST, "not found: no number is ever warned about or locked out");
    } else {
      report.finding(LOCKOUT_LIST, std::string("cannot be read (") +
                                       platform::open_failure_text(list.error) +
                                       "): every call is turned away");
    }
    return;
  }
  LockoutListReader reader(*list.file);
  char line[LOCKOUT_LINE_SIZE] = {};
  LockoutEntry cut;
  // Positions in live are the numbers stored in index, so the two must grow together.
  std::vector<Entry> live;
  CoverageIndex index;
  MessageFiles message_files;
  LongLines long_lines(LOCKOUT_LIST, "an entry of its own");
  while (reader.next(line, cut)) {
    const Place where{LOCKOUT_LIST, reader.line_number(), reader.offset()};
    // Column 127 lies past the cut columns: its line feed is still there.
    if (long_lines.passed_over(reader, line, report)) continue;
    if (!cut.is_entry) {
      if (reader.length() <= 1) {
        report.note(where, "blank line: passed over");
      } else {
        report.finding(where, "fewer than four characters: passed over, not an entry");
      }
      continue;
    }
    Entry e{where, cut.warning, cut.code, cut.pattern, {}};
    // The entry is reported but not dropped: its pattern is checked below just as it was cut.
    if (!e.warning && e.code.size() > 4) {
      report.finding(where, "column 5 is neither \"!\" nor a blank: a lock whose code " +
                                quoted(e.code) + " runs on into the pattern");
    }
    e.coverage = coverage_of(e.pattern, where, report);
    // A dead entry matches nothing, so it cannot hide a later one and its message file is not
    // needed.
    if (e.coverage.dead) continue;
    // Looks for an earlier entry that already takes every number this one matches: after a pattern
    // 613- ended by a blank, an entry for 613-555-0123 never gets its turn.
    std::size_t first = index.first_covering(e.coverage);
    // Points into live, so it may be used only until the push_back below, which can move the
    // elements.
    const Entry* shadow = first == CoverageIndex::NONE ? nullptr : &live[first];
    if (shadow != nullptr) {
      report.finding(where, "never applies: " + shadow->where.text() + " (" + kind_of(*shadow) +
                                ", pattern " + quoted_pattern(shadow->pattern) +
                                ") comes first and matches every number this entry matches");
    } else if (e.coverage.all()) {
      // Reached only when no earlier entry covers this one, so a second catch-all is reported as
      // never applying instead.
      report.finding(where, e.warning ? "matches every number: the warning " + quoted(e.code) +
                                            " applies to every call"
                                      : "matches every number: the lock " + quoted(e.code) +
                                            " refuses every call");
    }
    // The message of an entry that never applies is not shown, so its file is not looked for.
    if (shadow == nullptr) check_message_file(e, message_files, report);
    // live.size() is the position the entry is about to take, so the insert must come before the
    // push_back, which also moves e away.
    index.insert(e.coverage, live.size());
    live.push_back(std::move(e));
  }
  long_lines.end(reader, report);
  if (reader.unterminated()) {
    // If the last piece read ended its line, the unfinished text is a line of its own, one number
    // further on. Otherwise it continues the line already counted, and the finding names the byte
    // where examination stopped: offset 0 and length 127 give byte 127.
    if (reader.ends_line()) {
      report.finding(Place{LOCKOUT_LIST, reader.line_number() + 1},
                     "the last line has no line end: it is never examined");
    } else {
      report.finding(Place{LOCKOUT_LIST, reader.line_number()},
                     "the last line has no line end: its part after byte " +
                         std::to_string(reader.offset() + reader.length()) + " is never examined");
    }
  }
  // Releases the list, held open with writers denied, before check_ctrl_z, which is given only the
  // file name.
  list.file.reset();
  check_ctrl_z(LOCKOUT_LIST, report);
}

}  // namespace ringsec::tryout
