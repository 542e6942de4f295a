#include "tryout/check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "callerid/time_template.h"
#include "config/config_file.h"
#include "records/former_users.h"
#include "records/lockout_list.h"
#include "records/user_file.h"
#include "records/user_file_layout.h"
#include "run/call_end.h"
#include "run/caller_number.h"
#include "run/run_state.h"
#include "tryout/dry_run.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {
namespace {

// A line of a list, or the piece of it after `offset` bytes; named only
// when something is reported there.
struct Place {
  const char* file;
  unsigned line;
  std::size_t offset = 0;
  // A piece of a line read after its first 127 bytes is named by the byte
  // it starts after.
  std::string text() const {
    return std::string(file) + ":" + std::to_string(line) +
           (offset > 0 ? " after byte " + std::to_string(offset) : "");
  }
};

class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  void finding(const Place& where, const std::string& what) { finding(where.text(), what); }
  void note(const Place& where, const std::string& what) { note(where.text(), what); }
  void finding(const std::string& where, const std::string& what) {
    out_ << where << ": " << what << "\n";
    ++findings_;
  }
  void note(const std::string& where, const std::string& what) {
    out_ << where << ": note: " << what << "\n";
  }
  int findings() const { return findings_; }

 private:
  std::ostream& out_;
  int findings_ = 0;
};

// The characters a caller number can hold at a position: digits, the
// dashes at 4 and 8, and in front whatever the configured area code puts
// there for a seven-digit report.
bool number_can_hold(std::size_t i, char c) {
  if (caller_number_dash_at(i)) return c == '-';
  if (i < 3 && config.area_code[i] != '\0' && c == config.area_code[i]) return true;
  return c >= '0' && c <= '9';
}

bool can_be_caller_number(const char* text) {
  if (std::strlen(text) != CALLER_NUMBER_LENGTH) return false;
  for (std::size_t i = 0; i < CALLER_NUMBER_LENGTH; ++i) {
    if (!number_can_hold(i, text[i])) return false;
  }
  return true;
}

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

// A piece of 127 bytes without a line feed: the line goes on in the next
// piece, which is a line of its own for the reader unless it is the line
// feed alone (a line of exactly 127 bytes).
bool piece_is_full(std::size_t length, const char* piece) {
  return length == LIST_PIECE_SIZE - 1 && piece[length - 1] != '\n';
}

// The first Ctrl-Z of a list ends it for every reader; what follows it is
// never read. Names the line it stands on when anything but line ends or
// more Ctrl-Z bytes comes after it.
void check_ctrl_z(const char* dos_path, const char* name, Report& report) {
  platform::OpenResult file = platform::current().open_file(
      dos_path, platform::OpenMode::ReadBinary, platform::Sharing::DenyNone);
  if (!file) return;
  char chunk[8192];
  unsigned line = 1;
  bool seen = false;
  unsigned ctrl_z_line = 0;
  std::size_t after = 0;
  while (std::size_t n = file.file->read(chunk, sizeof chunk)) {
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
    for (std::size_t i = from; i < n; ++i) {
      if (chunk[i] != '\x1A' && chunk[i] != '\r' && chunk[i] != '\n') ++after;
    }
  }
  if (after > 0) {
    report.finding(Place{name, ctrl_z_line},
                   "a Ctrl-Z ends the file here for ringsec: the " + std::to_string(after) +
                       " bytes after it (a DOS COPY A+B leaves one) are never read, so no line "
                       "after it ever matches");
  }
}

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

void check_lockout_list_file(Report& report) {
  platform::OpenResult list = platform::current().open_file(
      LOCKOUT_LIST, platform::OpenMode::ReadText, platform::Sharing::DenyWrite);
  if (!list) {
    report.finding(LOCKOUT_LIST, "cannot be opened: no number is ever warned about or locked out");
    return;
  }
  LockoutListReader reader(*list.file);
  char line[LOCKOUT_LINE_SIZE] = {};
  LockoutEntry cut;
  std::vector<Entry> live;
  CoverageIndex index;
  MessageFiles message_files;
  bool long_line_pending = false;  // the last piece was 127 bytes, no line feed
  while (reader.next(line, cut)) {
    const Place where{LOCKOUT_LIST, reader.line_number(), reader.offset()};
    if (long_line_pending) {
      long_line_pending = false;
      // A line of exactly 127 bytes: its line feed is read alone and passed over.
      if (reader.length() == 1 && !cut.is_entry) continue;
      report.finding(Place{LOCKOUT_LIST, reader.line_number()},
                     "longer than 127 bytes: the rest is read as an entry of its own");
    }
    // Column 127 lies past the cut columns: its line feed is still there.
    long_line_pending = piece_is_full(reader.length(), line);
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
  if (long_line_pending) {
    report.finding(Place{LOCKOUT_LIST, reader.line_number()},
                   "longer than 127 bytes: the rest is read as an entry of its own");
  }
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
  check_ctrl_z(LOCKOUT_LIST, LOCKOUT_LIST, report);
}

// Whether a piece of the former-user list can ever hold a caller number:
// twelve characters in a row that a number can hold there.
bool holds_possible_number(const char* text, std::size_t length) {
  for (std::size_t at = 0; at + CALLER_NUMBER_LENGTH <= length; ++at) {
    std::size_t i = 0;
    while (i < CALLER_NUMBER_LENGTH && number_can_hold(i, text[at + i])) ++i;
    if (i == CALLER_NUMBER_LENGTH) return true;
  }
  return false;
}

// Columns 43 to 68, where the list's lines keep the phone number.
std::string phone_column(const char* text, std::size_t length) {
  constexpr std::size_t FROM = 42;
  constexpr std::size_t WIDTH = 26;
  if (length <= FROM) return std::string();
  std::string column(text + FROM, std::min(WIDTH, length - FROM));
  if (!column.empty() && column.back() == '\n') column.pop_back();
  column.erase(column.find_last_not_of(' ') + 1);
  return column;
}

void check_former_user_list(Report& report) {
  platform::OpenResult list = platform::current().open_file(
      FORMER_USER_LIST, platform::OpenMode::ReadText, platform::Sharing::DenyWrite);
  const char* name = FORMER_USER_LIST;
  if (!list) {
    report.note(std::string(name),
                "cannot be opened: callers without an account are only noted *NEW*");
    return;
  }
  ListReader reader(*list.file);
  platform::LineView piece;
  bool long_line_pending = false;
  while (reader.next_piece(piece)) {
    if (long_line_pending) {
      long_line_pending = false;
      if (piece.length == 1 && reader.ends_line()) continue;
      report.finding(Place{name, reader.line_number()},
                     "longer than 127 bytes: the rest is read as a line of its own");
    }
    long_line_pending = piece_is_full(piece.length, piece.data);
    if (reader.offset() > 0) continue;
    std::string text(piece.data, piece.length);
    if (text.find_first_not_of(" \n") == std::string::npos) continue;
    if (holds_possible_number(piece.data, piece.length)) continue;
    report.finding(Place{name, reader.line_number()},
                   "holds no caller number (DDD-DDD-DDDD) anywhere, so it is never selected; "
                   "its phone column holds " +
                       quoted(phone_column(piece.data, piece.length)));
  }
  if (long_line_pending) {
    report.finding(Place{name, reader.line_number()},
                   "longer than 127 bytes: the rest is read as a line of its own");
  }
  if (reader.unterminated()) {
    report.finding(
        Place{name, reader.ends_line() ? reader.line_number() + 1 : reader.line_number()},
        "the last line has no line end: it is never examined");
  }
  list.file.reset();
  check_ctrl_z(FORMER_USER_LIST, name, report);
}

// ringsec says only "NO FOSSIL DRIVER INSTALLED!" when the configured port
// cannot be used; the check says which device that is and why.
void check_serial_port(const DryRunPlatform& machine, Report& report) {
  if (config.modem_port == 0) return;
  DryRunPlatform::SerialDevice port = machine.describe_serial_port(config.modem_port);
  std::string device = quoted_path(port.entry);
  if (port.device != port.entry) device += " (" + quoted_path(port.device) + ")";
  if (port.answered_line) {
    report.note(CONFIG_FILE_NAME,
                "COM" + std::to_string(config.modem_port) + " is " + device + ": " + ANSWERED_LINE);
    return;
  }
  if (port.usable) return;
  report.finding(CONFIG_FILE_NAME, "COM" + std::to_string(config.modem_port) + " is " + device +
                                       ": " + printable(port.problem) +
                                       ": every call ends at start-up with NO FOSSIL DRIVER "
                                       "INSTALLED!");
}

std::string field_text(const char* field) {
  return std::string(field, strnlen(field, CONFIG_TEXT_FIELD));
}

void check_search_strings(Report& report) {
  const std::string where = CONFIG_FILE_NAME;
  if (field_text(config.call_block_string).empty()) {
    report.finding(where,
                   "the call-block string is empty: it occurs in every report, so every "
                   "call is blocked");
  }
  if (field_text(config.out_of_area_string).empty()) {
    report.finding(where,
                   "the out-of-area string is empty: every call that is not blocked is out "
                   "of area, with no number and no lookup");
  }
  if (field_text(config.long_distance_string).empty()) {
    report.finding(where,
                   "the long-distance string is empty: every call is marked long "
                   "distance");
  }
  if (field_text(config.name_string).empty()) {
    report.finding(where,
                   "the name string is empty: the phone owner is the report up to its "
                   "first byte 255");
  }
  std::string time_template = field_text(config.time_template);
  if (time_template.empty()) {
    report.finding(where,
                   "the time template is empty: it matches every report at once, the "
                   "clock is never set and every stamp reads 00/00 00:00");
    return;
  }
  bool has[4] = {false, false, false, false};
  for (std::size_t i = 0; i < time_template.size(); ++i) {
    int code = time_code_at(time_template.c_str() + i);
    if (code == LITERAL_CHARACTER) continue;
    if (code == BAD_TIME_CODE) {
      report.finding(where, "the time template " + quoted(time_template) +
                                " holds an \"@\" not followed by 1 to 4: a report that reaches "
                                "it ends the call with TIME STRING ERROR");
      return;
    }
    has[code] = true;
    ++i;
  }
  if (!(has[0] && has[1] && has[2] && has[3])) {
    report.note(where, "the time template lacks one of @1 to @4: the clock is never set");
  }
}

void check_user_file(Report& report) {
  if (user_file_layout == nullptr) {
    report.finding(CONFIG_FILE_NAME, "BBS type " + std::to_string(config.bbs_type) +
                                         " is unknown: the user file is never read");
    return;
  }
  const UserFileLayout& layout = *user_file_layout;
  platform::OpenResult file = platform::current().open_file(
      user_file_path, platform::OpenMode::ReadBinary, platform::Sharing::DenyNone);
  if (!file) {
    report.finding(quoted_path(user_file_path), "cannot be opened: every caller is taken as new");
    return;
  }
  std::uint8_t record[RECORD_BUFFER_SIZE] = {};
  std::uint8_t names[RECORD_BUFFER_SIZE] = {};
  UserRecordReader reader(*file.file, layout);
  for (long index = 0; index <= LAST_RECORD_INDEX; ++index) {
    if (!reader.read(index, record)) break;
    auto where = [&] {
      std::memcpy(names, record, sizeof names);
      std::string text = quoted_path(user_file_path) + " record " +
                         std::to_string(user_record_number(config.bbs_type, index));
      if (convert_counted_string(names + layout.user_name_at, USER_NAME_LIMIT)) {
        text += " (" + quoted(reinterpret_cast<const char*>(names + layout.user_name_at)) + ")";
      }
      return text;
    };
    // No caller number holds a control byte: nothing matches, only the
    // phone fields are converted.
    UserRecordView view = decode_user_record(layout, record, "\x01");
    if (view.corrupt == UserField::FirstPhone || view.corrupt == UserField::SecondPhone) {
      report.finding(where(), "phone length byte " + std::to_string(view.corrupt_length) +
                                  " is above the limit " + std::to_string(view.corrupt_limit) +
                                  ": every call that reaches this record ends with USERFILE "
                                  "PROBLEM!");
      continue;
    }
    int fields[2] = {layout.first_phone_at, layout.second_phone_at};
    int count = layout.first_phone_at == layout.second_phone_at ? 1 : 2;
    for (int f = 0; f < count; ++f) {
      const char* phone = reinterpret_cast<const char*>(record + fields[f]);
      if (phone[0] == '\0' || can_be_caller_number(phone)) continue;
      report.finding(where(), "phone field " + quoted(phone) +
                                  " can never equal a caller number (12 characters, DDD-DDD-DDDD)");
    }
  }
}

}  // namespace

int check_installation(DryRunPlatform& machine, std::ostream& out) {
  reset_run_state();
  try {
    load_config();
  } catch (const CallEnded&) {
    out << screen_lines(machine.console_bytes(), "ringsec-try: ");
    return TRY_USAGE;
  }
  select_user_file_layout();
  Report report(out);
  check_serial_port(machine, report);
  check_search_strings(report);
  check_lockout_list_file(report);
  check_user_file(report);
  check_former_user_list(report);
  if (report.findings() == 0) {
    out << "no problems found\n";
    return 0;
  }
  out << report.findings() << (report.findings() == 1 ? " problem" : " problems") << " found\n";
  return 1;
}

}  // namespace ringsec::tryout
