#include "tryout/check.h"

#include <cstring>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "records/lockout_list.h"
#include "records/user_file.h"
#include "records/user_file_layout.h"
#include "screening/run_state.h"
#include "screening/screening_run.h"
#include "tryout/dry_run.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {
namespace {

constexpr const char* LOCKOUT_LIST = "RINGSEC.DAT";
// Index of the pattern's first character in a line: column 6.
constexpr std::size_t PATTERN_COLUMN = 6;

class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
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
  if (i == 3 || i == 7) return c == '-';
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

struct Entry {
  std::string where;
  unsigned line_number;
  bool warning;
  std::string code;
  std::string pattern;
  Coverage coverage;
};

std::string where_in_list(unsigned line_number, bool continuation) {
  return std::string(LOCKOUT_LIST) + ":" + std::to_string(line_number) +
         (continuation ? " (after byte 127)" : "");
}

std::string kind_of(const Entry& e) {
  return std::string(e.warning ? "warning" : "lock") + " " + quoted(e.code);
}

// Compares as wildcard_match does, over the 12 characters of a number: a
// shorter pattern leaves the rest free, a longer one is cut at 12.
Coverage coverage_of(const std::string& pattern, const std::string& where, Report& report) {
  Coverage c;
  std::size_t compared = std::min(pattern.size(), CALLER_NUMBER_LENGTH);
  for (std::size_t i = 0; i < compared; ++i) {
    char p = pattern[i];
    if (p == '?') continue;
    if (!number_can_hold(i, p)) {
      c.dead = true;
      std::size_t column = PATTERN_COLUMN + i;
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
    if (i != 3 && i != 7) c.at[i] = p;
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

void check_message_file(const Entry& e, Report& report) {
  if (e.warning && e.code.empty()) return;  // shows no file
  char path[MESSAGE_FILE_PATH_SIZE];
  form_message_file_path(path, config.text_dir, sizeof config.text_dir, e.code.c_str());
  if (platform::current().open_file(path, platform::OpenMode::ReadText,
                                    platform::Sharing::DenyNone)) {
    return;
  }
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
  while (reader.next(line, cut)) {
    std::string where = where_in_list(reader.line_number(), reader.continuation());
    if (reader.length() == LOCKOUT_LINE_SIZE - 1 && line[LOCKOUT_LINE_SIZE - 2] != '\n') {
      report.finding(where, "longer than 127 bytes: the rest is read as an entry of its own");
    }
    if (!cut.is_entry) {
      if (reader.length() <= 1) {
        report.note(where, "blank line: passed over");
      } else {
        report.finding(where, "fewer than four characters: passed over, not an entry");
      }
      continue;
    }
    Entry e{where, reader.line_number(), cut.warning, cut.code, cut.pattern, {}};
    if (!e.warning && e.code.size() > 4) {
      report.finding(where, "column 5 is neither \"!\" nor a blank: a lock whose code " +
                                quoted(e.code) + " runs on into the pattern");
    }
    e.coverage = coverage_of(e.pattern, where, report);
    if (e.coverage.dead) continue;
    const Entry* shadow = nullptr;
    for (const Entry& earlier : live) {
      if (earlier.coverage.covers(e.coverage)) {
        shadow = &earlier;
        break;
      }
    }
    if (shadow != nullptr) {
      report.finding(where, "never applies: " + shadow->where + " (" + kind_of(*shadow) +
                                ", pattern " + quoted_pattern(shadow->pattern) +
                                ") comes first and matches every number this entry matches");
    } else if (e.coverage.all()) {
      report.finding(where, e.warning ? "matches every number: the warning " + quoted(e.code) +
                                            " applies to every call"
                                      : "matches every number: the lock " + quoted(e.code) +
                                            " refuses every call");
    }
    if (shadow == nullptr) check_message_file(e, report);
    live.push_back(e);
  }
  if (reader.unterminated()) {
    report.finding(std::string(LOCKOUT_LIST) + ":" + std::to_string(reader.line_number() + 1),
                   "the last line has no line end: it is never examined");
  }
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
    if (time_template[i] != '@') continue;
    char digit = i + 1 < time_template.size() ? time_template[i + 1] : '\0';
    if (digit < '1' || digit > '4') {
      report.finding(where, "the time template " + quoted(time_template) +
                                " holds an \"@\" not followed by 1 to 4: a report that reaches "
                                "it ends the call with TIME STRING ERROR");
      return;
    }
    has[digit - '1'] = true;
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
    std::memcpy(names, record, sizeof names);
    int number = user_record_number(config.bbs_type, index);
    std::string where = quoted_path(user_file_path) + " record " + std::to_string(number);
    if (convert_counted_string(names + layout.user_name_at, USER_NAME_LIMIT)) {
      where += " (" + quoted(reinterpret_cast<const char*>(names + layout.user_name_at)) + ")";
    }
    // No caller number holds a control byte: nothing matches, only the
    // phone fields are converted.
    UserRecordView view = decode_user_record(layout, record, "\x01");
    if (view.corrupt == UserField::FirstPhone || view.corrupt == UserField::SecondPhone) {
      report.finding(where, "phone length byte " + std::to_string(view.corrupt_length) +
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
      report.finding(where, "phone field " + quoted(phone) +
                                " can never equal a caller number (12 characters, DDD-DDD-DDDD)");
    }
  }
}

}  // namespace

int check_installation(platform::DryRunPlatform& machine, std::ostream& out) {
  reset_run_state();
  try {
    load_config();
  } catch (const platform::DryRunExit&) {
    out << screen_lines(machine.console_bytes(), "ringsec-try: ");
    return TRY_USAGE;
  }
  select_user_file_layout();
  Report report(out);
  check_search_strings(report);
  check_lockout_list_file(report);
  check_user_file(report);
  if (report.findings() == 0) {
    out << "no problems found\n";
    return 0;
  }
  out << report.findings() << (report.findings() == 1 ? " problem" : " problems") << " found\n";
  return 1;
}

}  // namespace ringsec::tryout
