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
#include "records/lockout_list.h"
#include "run/caller_number.h"
#include "run/run_state.h"
#include "tryout/checkers.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {
namespace {

// The numbers an entry matches, position by position: 0 for any character
// the number can hold there, or the one character it must hold.
struct Coverage {
  bool dead = false;
  char at[CALLER_NUMBER_LENGTH] = {};
  bool all() const {
    if (dead) return false;
    for (char c : at) {
      if (c != 0) return false;
    }
    return true;
  }
  // Every number `other` matches, this matches too.
  bool covers(const Coverage& other) const {
    if (dead || other.dead) return false;
    for (std::size_t i = 0; i < CALLER_NUMBER_LENGTH; ++i) {
      if (at[i] != 0 && at[i] != other.at[i]) return false;
    }
    return true;
  }
};

// The earlier entries by their coverage, so that the first one covering a
// new entry is found without comparing it with every earlier one: a trie
// over the ten positions a number can differ in, each level with an edge
// for "any" and one per character. A query follows "any" and the entry's
// own character, so it visits at most 2^10 nodes whatever the list's size.
class CoverageIndex {
 public:
  void insert(const Coverage& c, std::size_t entry) {
    std::size_t node = 0;
    for (std::size_t i : CALLER_NUMBER_DIGIT_AT) node = child(node, c.at[i], true);
    if (first_[node] == NONE) first_[node] = entry;
  }
  // The first entry inserted that covers `c`, or NONE.
  std::size_t first_covering(const Coverage& c) const { return search(c, 0, 0); }

  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

 private:
  // Edges of a node: "any", then the ten digits; other characters (an
  // area code may hold them) go through `other_`.
  static constexpr std::size_t SLOTS = 11;
  static constexpr std::uint32_t ABSENT = 0;  // the root is never a child

  static int slot_of(char c) {
    if (c == '\0') return 0;
    if (c >= '0' && c <= '9') return 1 + (c - '0');
    return -1;
  }
  std::size_t edge(std::size_t node, char c) const {
    int slot = slot_of(c);
    if (slot >= 0) {
      std::uint32_t next = children_[node * SLOTS + static_cast<std::size_t>(slot)];
      return next == ABSENT ? NONE : next;
    }
    auto it = other_.find(node * 256 + static_cast<unsigned char>(c));
    return it == other_.end() ? NONE : it->second;
  }
  std::size_t child(std::size_t node, char c, bool make) {
    std::size_t next = edge(node, c);
    if (next != NONE || !make) return next;
    next = first_.size();
    first_.push_back(NONE);
    children_.resize(children_.size() + SLOTS, ABSENT);
    int slot = slot_of(c);
    if (slot >= 0) {
      children_[node * SLOTS + static_cast<std::size_t>(slot)] = static_cast<std::uint32_t>(next);
    } else {
      other_.emplace(node * 256 + static_cast<unsigned char>(c), next);
    }
    return next;
  }
  std::size_t search(const Coverage& c, std::size_t node, std::size_t depth) const {
    if (depth == std::size(CALLER_NUMBER_DIGIT_AT)) return first_[node];
    std::size_t best = NONE;
    char own = c.at[CALLER_NUMBER_DIGIT_AT[depth]];
    for (char step : {'\0', own}) {
      std::size_t next = edge(node, step);
      if (next != NONE) best = std::min(best, search(c, next, depth + 1));
      if (own == '\0') break;
    }
    return best;
  }

  std::vector<std::size_t> first_{NONE};  // per node; node 0 is the root
  std::vector<std::uint32_t> children_ = std::vector<std::uint32_t>(SLOTS, ABSENT);
  std::unordered_map<std::uint64_t, std::size_t> other_;
};

struct Entry {
  Place where;
  bool warning;
  std::string code;
  std::string pattern;
  Coverage coverage;
};

std::string kind_of(const Entry& e) {
  return std::string(e.warning ? "warning" : "lock") + " " + quoted(e.code);
}

// Compares as wildcard_match does, over the 12 characters of a number: a
// shorter pattern leaves the rest free, a longer one is cut at 12.
Coverage coverage_of(const std::string& pattern, const Place& where, Report& report) {
  Coverage c;
  std::size_t compared = std::min(pattern.size(), CALLER_NUMBER_LENGTH);
  for (std::size_t i = 0; i < compared; ++i) {
    char p = pattern[i];
    if (p == '?') continue;
    if (!number_can_hold(i, p)) {
      c.dead = true;
      std::size_t column = LOCKOUT_PATTERN_AT + 1 + i;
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
    if (!caller_number_dash_at(i)) c.at[i] = p;
  }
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

void check_message_file(const Entry& e, MessageFiles& known, Report& report) {
  if (e.warning && e.code.empty()) return;  // shows no file
  auto [it, fresh] = known.emplace(e.code, false);
  if (!fresh && it->second) return;
  char path[MESSAGE_FILE_PATH_SIZE];
  form_message_file_path(path, config.text_dir, sizeof config.text_dir, e.code.c_str());
  if (fresh) {
    it->second = static_cast<bool>(platform::current().open_file(path, platform::OpenMode::ReadText,
                                                                 platform::Sharing::DenyNone));
  }
  if (it->second) return;
  if (e.code.empty()) {
    report.note(e.where, "lock with a blank code: its message file " + quoted_path(path) +
                             " is missing, so the built-in refusal is shown");
  } else {
    report.finding(e.where, "message file " + quoted_path(path) + " of code " + quoted(e.code) +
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
    if (!e.warning && e.code.size() > 4) {
      report.finding(where, "column 5 is neither \"!\" nor a blank: a lock whose code " +
                                quoted(e.code) + " runs on into the pattern");
    }
    e.coverage = coverage_of(e.pattern, where, report);
    if (e.coverage.dead) continue;
    std::size_t first = index.first_covering(e.coverage);
    const Entry* shadow = first == CoverageIndex::NONE ? nullptr : &live[first];
    if (shadow != nullptr) {
      report.finding(where, "never applies: " + shadow->where.text() + " (" + kind_of(*shadow) +
                                ", pattern " + quoted_pattern(shadow->pattern) +
                                ") comes first and matches every number this entry matches");
    } else if (e.coverage.all()) {
      report.finding(where, e.warning ? "matches every number: the warning " + quoted(e.code) +
                                            " applies to every call"
                                      : "matches every number: the lock " + quoted(e.code) +
                                            " refuses every call");
    }
    if (shadow == nullptr) check_message_file(e, message_files, report);
    index.insert(e.coverage, live.size());
    live.push_back(std::move(e));
  }
  long_lines.end(reader, report);
  if (reader.unterminated()) {
    if (reader.ends_line()) {
      report.finding(Place{LOCKOUT_LIST, reader.line_number() + 1},
                     "the last line has no line end: it is never examined");
    } else {
      report.finding(Place{LOCKOUT_LIST, reader.line_number()},
                     "the last line has no line end: its part after byte " +
                         std::to_string(reader.offset() + reader.length()) + " is never examined");
    }
  }
  list.file.reset();
  check_ctrl_z(LOCKOUT_LIST, report);
}

}  // namespace ringsec::tryout
