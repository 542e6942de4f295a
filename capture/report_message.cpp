#include "capture/report_message.h"

#include <cstring>

#include "callerid/classify.h"
#include "callerid/report_line.h"
#include "callerid/time_template.h"
#include "run/caller_number.h"

namespace ringsec::capture {
namespace {

// E.164 numbers have at most 15 digits; ringsec reads the last ten.
constexpr std::size_t MAX_DIGITS = 15;

std::string trimmed(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::string();
  std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(start, end - start + 1));
}

bool four_digits(std::string_view text) {
  if (text.size() != 4) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks neither length nor digits, so four_digits must have passed first. For "0731", position 0
// gives 7 and position 2 gives 31.
int two_digits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + text[at + 1] - '0';
}

// Punctuation and letters are skipped, so "555-0142" gives "5550142". Of more than MAX_DIGITS
// digits the leading ones go, since the end identifies the caller.
std::string digits_of(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.size() > MAX_DIGITS) digits.erase(0, digits.size() - MAX_DIGITS);
  return digits;
}

// Pieces of the message joined by the line break, unless a piece brings its
// own: the CID Box's strings begin with it.
std::string joined(const std::vector<std::string>& pieces) {
  std::string line;
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    // A break goes in only where neither side has one, so two pieces never end up with a doubled
    // break between them.
    if (!line.empty() && line.back() != REPORT_LINE_BREAK && piece.front() != REPORT_LINE_BREAK) {
      line.push_back(REPORT_LINE_BREAK);
    }
    line += piece;
  }
  return line;
}

// Everything ringsec decides from a report before the caller records.
struct Reading {
  TemplateMatch::Outcome time_outcome;
  std::uint8_t time_values[4];
  CallClass call;
  char number[CALLER_NUMBER_LENGTH + 1];

  bool operator==(const Reading& other) const {
    return time_outcome == other.time_outcome &&
           std::memcmp(time_values, other.time_values, sizeof time_values) == 0 &&
           call.kind == other.call.kind && call.long_distance == other.call.long_distance &&
           std::strcmp(number, other.number) == 0;
  }
};

Reading reading_of(const ConfigRecord& config, const std::string& report) {
  Reading r{};
  TemplateMatch match = match_time_template(config.time_template, report.c_str());
  r.time_outcome = match.outcome;
  std::memcpy(r.time_values, match.value, sizeof r.time_values);
  r.call = classify_report(report.c_str(), config);
  std::strcpy(r.number, UNKNOWN_CALLER_NUMBER);
  // A blocked or out-of-area call is never looked up: its number is not
  // read, and a name (a telnet caller's address among them) cannot change
  // it.
  if (r.call.kind == CallKind::Number) fill_caller_number(report.c_str(), r.number);
  return r;
}

// The name ringsec would show for `report`, if any.
std::optional<std::string> owner_of(const ConfigRecord& config, const std::string& report) {
  // Reports passed here are already within REPORT_MAX, so a name taken from one fits with its
  // terminator.
  char owner[REPORT_MAX + 2];
  if (!find_phone_owner(report.c_str(), config.name_string, owner, sizeof owner)) {
    return std::nullopt;
  }
  return std::string(owner);
}

// Keeps the end of a line that is too long even without a name: the
// number, which identifies the caller, stays whole.
void keep_within_limit(BuiltReport& report) {
  if (report.line.size() <= REPORT_MAX) return;
  report.line.erase(0, report.line.size() - REPORT_MAX);
  report.cut = true;
}

}  // namespace

std::string without_unsafe_bytes(std::string_view text) {
  std::string safe;
  for (char c : text) {
    // Where char is signed, a byte above 127 would be negative and fall under the test for control
    // characters; the cast keeps accented letters.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 0x7F || c == REPORT_LINE_BREAK || byte == ANNOTATION_MARK) continue;
    safe.push_back(c);
  }
  return safe;
}

// The date carries no year, so "0229" passes in every year while "0230" fails.
bool valid_call_date(std::string_view date) {
  static constexpr int DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (!four_digits(date)) return false;
  int month = two_digits(date, 0);
  int day = two_digits(date, 2);
  return month >= 1 && month <= 12 && day >= 1 && day <= DAYS[month - 1];
}

bool valid_call_time(std::string_view time) {
  return four_digits(time) && two_digits(time, 0) <= 23 && two_digits(time, 2) <= 59;
}

// Date and time are taken together or not at all: a good date with the time "2460" gives `now` for
// both, never a mixture of two clocks.
CallTime call_time_of(const CallFields& fields, const CallTime& now) {
  if (!fields.date || !fields.time || !valid_call_date(*fields.date) ||
      !valid_call_time(*fields.time)) {
    return now;
  }
  return CallTime{two_digits(*fields.date, 0), two_digits(*fields.date, 2),
                  two_digits(*fields.time, 0), two_digits(*fields.time, 2)};
}

// The code found at a position indexes `values`, so their order must stay that of the time codes.
// Each value becomes exactly two digits, March giving "03"; other characters are copied as they
// are.
std::string fill_time_template(const char* time_template, const CallTime& when) {
  const int values[4] = {when.month, when.day, when.hour, when.minute};
  std::string filled;
  for (const char* p = time_template; *p != '\0'; ++p) {
    int code = time_code_at(p);
    if (code >= 0) {
      int value = values[code];
      if (value < 0 || value > 99) value = 0;
      filled.push_back(static_cast<char>('0' + value / 10));
      filled.push_back(static_cast<char>('0' + value % 10));
      // A code is two characters long: this step passes the first and the loop's own step the
      // second.
      ++p;
    } else {
      filled.push_back(*p);
    }
  }
  return filled;
}

bool brings_nothing(const CallFields& fields) {
  auto nothing = [](const std::string& text) {
    std::string value = trimmed(without_unsafe_bytes(text));
    return value.empty() || value == "none";
  };
  return nothing(fields.number) && nothing(fields.name) && !fields.date && !fields.time;
}

// A digit anywhere wins over the letter, so "P1" is a number. Without digits, "Private" is
// blocked, and an empty text or any other word is unavailable.
NumberKind number_kind(std::string_view number) {
  if (!digits_of(number).empty()) return NumberKind::Number;
  std::string text = trimmed(number);
  if (!text.empty() && (text[0] == 'P' || text[0] == 'p')) return NumberKind::Blocked;
  return NumberKind::Unavailable;
}

BuiltReport build_fields_report(const ConfigRecord& config, const CallFields& fields,
                                const CallTime& now) {
  std::string number = trimmed(without_unsafe_bytes(fields.number));
  std::string name = trimmed(without_unsafe_bytes(fields.name));
  if (name == "none") name.clear();  // mgetty's word for no name
  NumberKind kind = number_kind(number);
  std::string digits = kind == NumberKind::Number ? digits_of(number) : std::string();

  std::string time_piece = fill_time_template(config.time_template, call_time_of(fields, now));
  std::string status_piece = kind == NumberKind::Blocked       ? config.call_block_string
                             : kind == NumberKind::Unavailable ? config.out_of_area_string
                                                               : "";
  // A dialling prefix before the ten digits: the call is long distance.
  std::string distance_piece = digits.size() > 10 ? config.long_distance_string : "";

  BuiltReport report;
  report.line = joined({time_piece, status_piece, distance_piece, digits});
  keep_within_limit(report);
  if (name.empty() || config.name_string[0] == '\0' || report.cut) return report;

  std::string name_piece = config.name_string;
  std::string with_name =
      joined({time_piece, name_piece + name, status_piece, distance_piece, digits});
  if (with_name.size() > REPORT_MAX) {
    std::size_t excess = with_name.size() - REPORT_MAX;
    if (excess >= name.size()) return report;
    name.erase(name.size() - excess);
    name = trimmed(name);
    with_name = joined({time_piece, name_piece + name, status_piece, distance_piece, digits});
  }
  // Of a number call, ringsec shows the name as the phone's owner: it must
  // be the name, whole.
  Reading with = reading_of(config, with_name);
  std::optional<std::string> owner = owner_of(config, with_name);
  if (!(with == reading_of(config, report.line)) ||
      (with.call.kind == CallKind::Number && owner && *owner != name)) {
    report.name_left_out = true;
    return report;
  }
  report.line = with_name;
  return report;
}

namespace {

// What a tag of a modem's message means: the Rockwell kind's DATE, TIME,
// NMBR, NAME and DDN_NMBR, the ZyXel's TIME, CALLER NUMBER and CALLER NAME.
enum class Meaning { None, Date, Time, Number, Name };

Meaning meaning_of(const std::string& tag) {
  static const struct {
    const char* tag;
    Meaning meaning;
  } TAGS[] = {{"DATE", Meaning::Date},
              {"TIME", Meaning::Time},
              {"NMBR", Meaning::Number},
              {"DDN_NMBR", Meaning::Number},
              {"CALLER NUMBER", Meaning::Number},
              {"NAME", Meaning::Name},
              {"CALLER NAME", Meaning::Name}};
  for (const auto& known : TAGS) {
    if (tag == known.tag) return known.meaning;
  }
  return Meaning::None;
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A tag in capitals with its blanks run together; empty when `text` is
// none.
std::string tag_of(std::string_view text) {
  std::string tag;
  for (char c : trimmed(text)) {
    bool blank = c == ' ';
    if (!is_letter(c) && !is_digit(c) && !blank && c != '_' && c != '-') return std::string();
    if (blank) {
      if (tag.back() != ' ') tag.push_back(' ');
    } else {
      tag.push_back(is_letter(c) && c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
    }
  }
  if (tag.empty() || !is_letter(tag[0])) return std::string();
  return tag;
}

struct Field {
  Meaning meaning = Meaning::None;
  std::string value;
};

// "TAG = value", "TAG=value" or "TAG: value"; None for any other line.
Field field_of(const std::string& line) {
  std::size_t separator = line.find_first_of("=:");
  if (separator == std::string::npos) return Field{};
  std::string tag = tag_of(std::string_view(line).substr(0, separator));
  if (tag.empty()) return Field{};
  std::string value = trimmed(std::string_view(line).substr(separator + 1));
  if (value == "<NONE>") value.clear();
  return Field{meaning_of(tag), value};
}

// The ZyXel's TIME holds the date as well: "MM-DD HH:MM".
bool zyxel_moment(std::string_view value) {
  static constexpr char SHAPE[] = "00-00 00:00";
  if (value.size() != sizeof SHAPE - 1) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (SHAPE[i] == '0' ? !is_digit(value[i]) : value[i] != SHAPE[i]) return false;
  }
  return true;
}

// A line of digits alone (blanks, "+" and "-" between them), as the report
// itself holds the number.
bool bare_number(const std::string& line) {
  bool digit = false;
  for (char c : line) {
    if (is_digit(c)) {
      digit = true;
    } else if (c != ' ' && c != '+' && c != '-') {
      return false;
    }
  }
  return digit;
}

// Of each meaning, the first field with a value counts. A number on a line
// of its own stands in for a number field that never comes.
void take_field(CallerIdMessage& message, const std::string& line, std::string& bare) {
  Field field = field_of(line);
  if (field.meaning == Meaning::None) {
    if (bare.empty() && bare_number(line)) bare = line;
    return;
  }
  message.has_fields = true;
  if (field.value.empty()) return;
  CallFields& fields = message.fields;
  switch (field.meaning) {
    case Meaning::Date:
      if (!fields.date) fields.date = field.value;
      break;
    case Meaning::Time:
      if (fields.time) break;
      if (zyxel_moment(field.value)) {
        if (!fields.date) fields.date = field.value.substr(0, 2) + field.value.substr(3, 2);
        fields.time = field.value.substr(6, 2) + field.value.substr(9, 2);
      } else {
        fields.time = field.value;
      }
      break;
    case Meaning::Number:
      if (fields.number.empty()) fields.number = field.value;
      break;
    case Meaning::Name:
      if (fields.name.empty()) fields.name = field.value;
      break;
    case Meaning::None:
      break;
  }
}

bool is_ring(const std::string& text) {
  return text.rfind("RING", 0) == 0 && (text.size() == 4 || text[4] == ' ');
}

}  // namespace

bool CallerIdMessage::brings_nothing() const {
  return has_fields ? capture::brings_nothing(fields) : lines.empty();
}

CallerIdMessage read_caller_id_message(std::istream& in, std::size_t max_bytes) {
  CallerIdMessage message;
  std::string line;
  std::size_t kept = 0;  // bytes from the message's first line on, line ends included
  bool begun = false;
  bool ended = false;
  bool after_cr = false;
  std::string bare;  // a number on a line of its own
  auto take_line = [&] {
    std::size_t length = line.size() + 1;
    std::string text = trimmed(without_unsafe_bytes(line));
    line.clear();
    if (begun) kept += length;
    if (text.empty()) return;
    if (is_ring(text)) {
      ended = begun;
      return;
    }
    if (!begun) kept += length;
    begun = true;
    message.lines.push_back(text);
    take_field(message, text, bare);
  };
  char c;
  while (!ended && kept + line.size() < max_bytes && in.get(c)) {
    // CR LF is one line end.
    if (c == '\n' && after_cr) {
      after_cr = false;
      continue;
    }
    after_cr = c == '\r';
    if (c == '\r' || c == '\n') {
      take_line();
    } else {
      line.push_back(c);
    }
  }
  if (!ended && !line.empty()) take_line();
  if (message.fields.number.empty()) message.fields.number = bare;
  return message;
}

BuiltReport build_message_report(const ConfigRecord& config, const CallerIdMessage& message,
                                 const CallTime& now) {
  // A message without anything is a call without caller ID, as mgetty
  // hands one over: out of area, at the clock's time.
  if (message.has_fields || message.lines.empty()) {
    return build_fields_report(config, message.fields, now);
  }
  return build_lines_report(config, message.lines);
}

BuiltReport build_no_caller_id_report(const ConfigRecord& config, const CallTime& now) {
  return build_fields_report(
      config, CallFields{"none", NO_CALLER_ID_NAME, std::nullopt, std::nullopt}, now);
}

bool looks_like_no_caller_id(const ConfigRecord& config, const std::string& previous) {
  TemplateMatch match = match_time_template(config.time_template, previous.c_str());
  if (match.outcome != TemplateMatch::Matched) return false;
  CallTime when{match.value[MONTH], match.value[DAY], match.value[HOUR], match.value[MINUTE]};
  return build_no_caller_id_report(config, when).line == previous;
}

BuiltReport build_lines_report(const ConfigRecord& config, const std::vector<std::string>& lines) {
  BuiltReport report;
  for (const std::string& text : lines) {
    std::string safe = without_unsafe_bytes(text);
    if (safe.empty()) continue;
    if (!report.line.empty()) report.line.push_back(REPORT_LINE_BREAK);
    report.line += safe;
  }

  // The name: from the name string to the next line break, as ringsec
  // reads it.
  std::size_t name_at = std::string::npos;
  if (config.name_string[0] != '\0') {
    // The search runs over the joined line because the name string may begin with the line break
    // that joining put there.
    std::size_t found = report.line.find(config.name_string);
    if (found != std::string::npos) name_at = found + std::strlen(config.name_string);
  }
  if (name_at != std::string::npos) {
    std::size_t name_end = report.line.find(REPORT_LINE_BREAK, name_at);
    if (name_end == std::string::npos) name_end = report.line.size();
    std::string without_name = report.line;
    // Only the text after the name string goes; the name string itself stays in the line.
    without_name.erase(name_at, name_end - name_at);
    if (!(reading_of(config, report.line) == reading_of(config, without_name))) {
      report.line = without_name;
      report.name_left_out = true;
    } else if (report.line.size() > REPORT_MAX) {
      // The cut stops at the start of the name. At 8 characters over with a name of 5, all 5 go
      // here and keep_within_limit takes the other 3 from the front.
      std::size_t excess = std::min(report.line.size() - REPORT_MAX, name_end - name_at);
      report.line.erase(name_end - excess, excess);
    }
  }
  keep_within_limit(report);
  return report;
}

}  // namespace ringsec::capture
