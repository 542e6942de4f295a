#include "screening/call_records.h"

#include <cstring>

#include "callerid/report_line.h"
#include "platform/cp437.h"
#include "run/call_end.h"
#include "run/call_summary.h"
#include "run/caller_number.h"
#include "screening/refusal.h"

namespace ringsec {
namespace {

// Read 128 KiB at a time: what a read brings is cut into lines while it
// still lies in the processor's cache.
constexpr std::size_t READ_SIZE = 1 << 17;
constexpr char CTRL_Z = '\x1A';

// The tokens as arrays, so that every comparison with one is of a length
// the compiler knows: a million summaries are read in a few milliseconds.
constexpr char UNKNOWN_STAMP[] = "??/?? ??:?? ";
constexpr char OUT_OF_AREA[] = "OUT-OF-AREA!";
constexpr char CALL_BLOCK[] = "*CALL-BLOCK*";
constexpr char NUMBER_ERROR[] = "NUMBER ERROR: ";
constexpr char TIME_ERROR[] = "TIME ERROR:";
constexpr char TIME_STRING_ERROR[] = "TIME STRING ERROR:";
constexpr char LONG_DISTANCE[] = " *LONG-D*";
constexpr char NO_ENTER[] = " *NO ENTER*";
constexpr char NOT_ANSWERED[] = " *NOT ANSWERED*";
constexpr char LOST_CARRIER[] = " *LOST CD*";
constexpr char TERMINATED[] = " *TERMINATED*";
static_assert(std::string_view(NOT_ANSWERED) == NOT_ANSWERED_TOKEN);
static_assert(std::string_view(LOST_CARRIER) == LOST_CARRIER_TOKEN);
static_assert(std::string_view(TERMINATED) == TERMINATED_TOKEN);
constexpr char LOCK[] = " *LOCK* \"";
constexpr char WARN[] = " *WARN* \"";
constexpr char FILE_NOT_FOUND[] = " (File Not Found!)";
constexpr char LIST_UNREADABLE[] = " *RINGSEC.DAT UNREADABLE*";
constexpr char USER_FILE_PROBLEM[] = "USERFILE PROBLEM! ";
constexpr char USER_FILE_RECORD[] = "USERFILE PROBLEM! RECORD# ";
constexpr char NEW_CALLER[] = " *NEW*";
constexpr char FORMER_USER[] = " OLD:";

template <std::size_t N>
constexpr std::size_t length_of(const char (&)[N]) {
  return N - 1;
}

template <std::size_t N>
bool has_prefix(std::string_view text, const char (&token)[N]) {
  return text.size() >= N - 1 && std::memcmp(text.data(), token, N - 1) == 0;
}

template <std::size_t N>
bool has_suffix(std::string_view text, const char (&token)[N]) {
  return text.size() >= N - 1 &&
         std::memcmp(text.data() + text.size() - (N - 1), token, N - 1) == 0;
}

template <std::size_t N>
bool take_prefix(std::string_view& text, const char (&token)[N]) {
  if (!has_prefix(text, token)) return false;
  text.remove_prefix(N - 1);
  return true;
}

template <std::size_t N>
bool take_suffix(std::string_view& text, const char (&token)[N]) {
  if (!has_suffix(text, token)) return false;
  text.remove_suffix(N - 1);
  return true;
}

// The longest code a warning can have: columns 1 to 4.
constexpr std::size_t WARNING_CODE_MAX = 4;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Two or three digits ("%02d" of 0 to 255) followed by `then`.
bool stamp_field(std::string_view text, std::size_t& at, char then, std::uint8_t& value) {
  unsigned v = 0;
  std::size_t digits = 0;
  while (at < text.size() && digits < 3 && is_digit(text[at])) {
    v = v * 10 + static_cast<unsigned>(text[at] - '0');
    ++at;
    ++digits;
  }
  if (digits < 2 || v > 255 || at >= text.size() || text[at] != then) return false;
  ++at;
  value = static_cast<std::uint8_t>(v);
  return true;
}

bool valid_moment(const SummaryStamp& s) {
  static const std::uint8_t DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return s.month >= 1 && s.month <= 12 && s.day >= 1 && s.day <= DAYS[s.month - 1] && s.hour < 24 &&
         s.minute < 60;
}

bool two_digits(const char* p, std::uint8_t& value) {
  if (!is_digit(p[0]) || !is_digit(p[1])) return false;
  value = static_cast<std::uint8_t>((p[0] - '0') * 10 + (p[1] - '0'));
  return true;
}

// The stamp's length, or 0 when the text does not begin with one.
std::size_t read_stamp(std::string_view text, SummaryStamp& stamp) {
  const char* p = text.data();
  // "MM/DD HH:MM ", the stamp of nearly every call.
  if (text.size() >= 12 && p[2] == '/' && p[5] == ' ' && p[8] == ':' && p[11] == ' ' &&
      two_digits(p, stamp.month) && two_digits(p + 3, stamp.day) && two_digits(p + 6, stamp.hour) &&
      two_digits(p + 9, stamp.minute)) {
    stamp.known = true;
    stamp.valid = valid_moment(stamp);
    return 12;
  }
  if (has_prefix(text, UNKNOWN_STAMP)) return length_of(UNKNOWN_STAMP);
  std::size_t at = 0;
  if (!stamp_field(text, at, '/', stamp.month) || !stamp_field(text, at, ' ', stamp.day) ||
      !stamp_field(text, at, ':', stamp.hour) || !stamp_field(text, at, ' ', stamp.minute)) {
    return 0;
  }
  stamp.known = true;
  stamp.valid = valid_moment(stamp);
  return at;
}

// AAA-EEE-NNNN: the area code's three characters (digits, or what the
// configuration gave), the dashes, and seven digits, every one known.
bool is_caller_number(std::string_view text) {
  if (text.size() < CALLER_NUMBER_LENGTH || text[3] != '-' || text[7] != '-') return false;
  for (std::size_t i = 0; i < CALLER_NUMBER_LENGTH; ++i) {
    char c = text[i];
    if (caller_number_dash_at(i)) {
      if (c != '-') return false;
    } else if (i < 3) {
      if (static_cast<unsigned char>(c) <= 32 || c == '?') return false;
    } else if (!is_digit(c)) {
      return false;
    }
  }
  return true;
}

// The tokens the end of a call appends after everything the stages
// appended: the countdown's, the work of the end's, the capture's.
void take_endings(std::string_view& rest, CallRecord& call) {
  for (bool more = true; more && !rest.empty() && rest.back() == '*';) {
    more = false;
    if (take_suffix(rest, NOT_ANSWERED)) {
      call.not_answered = more = true;
    } else if (take_suffix(rest, TERMINATED)) {
      call.terminated = more = true;
    } else if (take_suffix(rest, LOST_CARRIER)) {
      call.lost_carrier = more = true;
    } else if (take_suffix(rest, NO_ENTER)) {
      call.no_enter = more = true;
    }
  }
}

// Where `token` (" *...") next begins in `text` from `from`: its star
// looked for first, which few bytes of a summary are.
template <std::size_t N>
std::size_t find_token(std::string_view text, const char (&token)[N], std::size_t from) {
  static_assert(N > 2);
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* p = begin + from + 1; p < end;) {
    const void* star = std::memchr(p, token[1], static_cast<std::size_t>(end - p));
    if (star == nullptr) break;
    const char* at = static_cast<const char*>(star) - 1;
    if (end - at >= static_cast<std::ptrdiff_t>(N - 1) && std::memcmp(at, token, N - 1) == 0) {
      return static_cast<std::size_t>(at - begin);
    }
    p = static_cast<const char*>(star) + 1;
  }
  return std::string_view::npos;
}

// A token that begins where the name sent by the caller ID may have ended:
// at the start, or after a blank (the name's own blank after it).
bool token_at(std::string_view text, std::size_t i) {
  return i == 0 || text[i - 1] == ' ';
}

// The lock token ends what the stages append: " *LOCK* \"code\"", perhaps
// " (File Not Found!)". Its code may hold anything (a lock line whose
// fifth column is no blank runs its code on into the pattern), so it runs
// to the last double quote. Found where it stands at the end of `middle`;
// `before` is then what precedes it.
bool find_lock(std::string_view middle, bool cut, CallRecord& call, std::string_view& before) {
  std::string_view tail = middle;
  bool missing = take_suffix(tail, FILE_NOT_FOUND);
  bool closed = !tail.empty() && tail.back() == '"';
  if (!closed && !cut) return false;
  for (std::size_t i = find_token(tail, LOCK, 0); i != std::string_view::npos;
       i = find_token(tail, LOCK, i + 1)) {
    if (!token_at(tail, i)) continue;
    std::size_t code_at = i + length_of(LOCK);
    if (closed && code_at > tail.size() - 1) break;
    call.lockout = LockoutToken::Lock;
    call.code = tail.substr(code_at, closed ? tail.size() - 1 - code_at : std::string_view::npos);
    call.message_file_missing = missing;
    before = middle.substr(0, i);
    return true;
  }
  return false;
}

bool digits_then(std::string_view text, std::size_t& at) {
  std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  return at > start;
}

// "USERFILE PROBLEM! RECORD# %d  REPORT#%d/%d" at the end of `middle`.
bool find_user_file_problem(std::string_view middle, bool cut, CallRecord& call,
                            std::string_view& before) {
  if (middle.empty() || (!is_digit(middle.back()) && !cut)) return false;
  std::size_t i = middle.rfind(USER_FILE_RECORD);
  if (i == std::string_view::npos) return false;
  std::string_view rest = middle.substr(i + length_of(USER_FILE_RECORD));
  std::size_t at = 0;
  bool whole = digits_then(rest, at) && rest.substr(at, 9) == "  REPORT#" &&
               (at += 9, digits_then(rest, at)) && at < rest.size() && rest[at] == '/' &&
               (++at, digits_then(rest, at)) && at == rest.size();
  if (!whole && !cut) return false;
  call.user_file_problem = middle.substr(i + length_of(USER_FILE_PROBLEM));
  before = middle.substr(0, i);
  return true;
}

// What a call whose summary carries the caller number ends with, found
// from the end: a lock, the list unreadable, or the user file's problem,
// each of which ends what the stages append. `before` is then what comes
// before it; otherwise the whole middle.
CallEnding read_number_middle(std::string_view middle, CallRecord& call, std::string_view& before) {
  before = middle;
  if (find_lock(middle, call.cut, call, before)) return CallEnding::Locked;
  std::string_view rest = middle;
  if (take_suffix(rest, LIST_UNREADABLE)) {
    before = rest;
    return CallEnding::ListUnreadable;
  }
  if (find_user_file_problem(middle, call.cut, call, before)) return CallEnding::UserFileProblem;
  return CallEnding::LetOn;
}

// The end of an answered call that no stage refused.
CallEnding countdown_ending(const CallRecord& call) {
  if (call.terminated) return CallEnding::Terminated;
  if (call.lost_carrier) return CallEnding::LostCarrier;
  if (call.no_enter) return CallEnding::NoEnter;
  if (call.cut) return CallEnding::NotLogged;
  return CallEnding::LetOn;
}

// What follows the number (and " *LONG-D*") and comes before the endings.
std::string_view number_middle(const CallRecord& call) {
  std::string_view rest = call.text;
  std::size_t at = static_cast<std::size_t>(call.number.data() - call.text.data());
  rest.remove_prefix(at + CALLER_NUMBER_LENGTH);
  take_prefix(rest, LONG_DISTANCE);
  CallRecord scratch;
  take_endings(rest, scratch);
  return rest;
}

}  // namespace

SummaryStamp stamp_of(std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                      std::uint8_t minute) {
  SummaryStamp stamp;
  stamp.known = true;
  stamp.month = month;
  stamp.day = day;
  stamp.hour = hour;
  stamp.minute = minute;
  stamp.valid = valid_moment(stamp);
  return stamp;
}

LogLines::LogLines(platform::DosFile& log)
    : log_(log), buffer_(new char[READ_SIZE + MAX_LINE]), buffer_at_(log.position()) {}

LogLines::~LogLines() = default;

bool LogLines::refill() {
  if (at_end_) return false;
  std::size_t left = end_ - begin_;
  std::memmove(buffer_.get(), buffer_.get() + begin_, left);
  buffer_at_ += static_cast<std::int64_t>(begin_);
  begin_ = 0;
  end_ = left;
  std::size_t got = log_.read(buffer_.get() + end_, READ_SIZE + MAX_LINE - end_);
  end_ += got;
  if (got == 0) at_end_ = true;
  return got > 0;
}

bool LogLines::next(std::string_view& line) {
  for (;;) {
    const char* start = buffer_.get() + begin_;
    const void* lf = std::memchr(start, '\n', end_ - begin_);
    std::size_t length;
    std::size_t used;
    if (lf != nullptr) {
      length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
      used = length + 1;
    } else if (end_ - begin_ >= MAX_LINE && !skipping_) {
      length = used = MAX_LINE;
    } else if (skipping_ && end_ > begin_) {
      begin_ = end_;
      refill();
      continue;
    } else if (refill()) {
      continue;
    } else if (end_ > begin_ && !skipping_) {
      start = buffer_.get() + begin_;  // where refill() moved it
      length = used = end_ - begin_;   // the last line, without its line end
    } else {
      return false;
    }
    line_start_ = buffer_at_ + static_cast<std::int64_t>(begin_);
    begin_ += used;
    bool skipped = skipping_;
    skipping_ = lf == nullptr && length == MAX_LINE;
    if (skipped) continue;  // the rest of a line cut at MAX_LINE
    if (length > MAX_LINE) length = MAX_LINE;
    std::string_view text(start, length);
    while (!text.empty() && (text.back() == '\r' || text.back() == CTRL_Z)) text.remove_suffix(1);
    while (!text.empty() && (text.front() == '\r' || text.front() == CTRL_Z)) {
      text.remove_prefix(1);
    }
    line = text;
    return true;
  }
}

namespace {

// Field by field: a million summaries read into the same record.
void clear_record(CallRecord& call) {
  call.stamped = false;
  call.stamp = SummaryStamp{};
  call.kind = SummaryKind::Number;
  // One by one: a chain of assignments reads back what it just stored.
  call.number = {};
  call.report = {};
  call.long_distance = false;
  call.ending = CallEnding::LetOn;
  call.not_answered = false;
  call.no_enter = false;
  call.lost_carrier = false;
  call.terminated = false;
  call.cut = false;
  call.lockout = LockoutToken::None;
  call.code = {};
  call.message_file_missing = false;
  call.owner = {};
  call.accounts = {};
  call.former_users = {};
  call.user_file_problem = {};
  call.new_caller = false;
}

}  // namespace

bool read_call_record(std::string_view text, CallRecord& call) {
  clear_record(call);
  call.text = text;
  call.cut = text.size() >= CallSummary::CAPACITY;
  std::size_t stamp = read_stamp(text, call.stamp);
  if (stamp == 0) {
    // Ended before the time template: its end's tokens alone.
    std::string_view rest = text;
    take_endings(rest, call);
    if (!rest.empty() || !(call.lost_carrier || call.terminated) || call.no_enter ||
        call.not_answered) {
      return false;
    }
    call.kind = SummaryKind::BeforeStamp;
    call.ending = call.terminated ? CallEnding::Terminated : CallEnding::LostCarrier;
    return true;
  }
  call.stamped = true;
  std::string_view rest = text.substr(stamp);
  if (!call.stamp.known) {
    // Only the time template's faults leave the stamp unknown.
    if (take_prefix(rest, TIME_STRING_ERROR)) {
      call.kind = SummaryKind::TimeStringError;
    } else if (take_prefix(rest, TIME_ERROR)) {
      call.kind = SummaryKind::TimeError;
    } else {
      return false;
    }
    call.report = rest;
    call.ending = CallEnding::TimeError;
    return true;
  }
  // Nearly every call has a number: it is looked for first.
  if (is_caller_number(rest)) {
    call.kind = SummaryKind::Number;
    call.number = rest.substr(0, CALLER_NUMBER_LENGTH);
    rest.remove_prefix(CALLER_NUMBER_LENGTH);
    call.long_distance = take_prefix(rest, LONG_DISTANCE);
    take_endings(rest, call);
    std::string_view before;
    call.ending = read_number_middle(rest, call, before);
    if (call.ending == CallEnding::LetOn) call.ending = countdown_ending(call);
    return true;
  }
  if (take_prefix(rest, NUMBER_ERROR)) {
    // "report (number)": the number is the last twelve characters but one.
    call.kind = SummaryKind::NumberError;
    call.ending = CallEnding::NumberError;
    constexpr std::size_t TAIL = CALLER_NUMBER_LENGTH + 3;  // " (" number ")"
    if (rest.size() >= TAIL && rest.back() == ')' && rest.substr(rest.size() - TAIL, 2) == " (") {
      call.number = rest.substr(rest.size() - TAIL + 2, CALLER_NUMBER_LENGTH);
      call.report = rest.substr(0, rest.size() - TAIL);
    } else {
      call.report = rest;
    }
    return true;
  }
  if (take_prefix(rest, CALL_BLOCK)) {
    call.kind = SummaryKind::CallBlock;
    take_endings(rest, call);
    call.ending = CallEnding::Blocked;
    return true;
  }
  if (take_prefix(rest, OUT_OF_AREA)) {
    call.kind = SummaryKind::OutOfArea;
    call.long_distance = take_prefix(rest, LONG_DISTANCE);
    take_endings(rest, call);
    call.ending = countdown_ending(call);
    return true;
  }
  return false;
}

namespace {

// A warning token at `i` of `text`: " *WARN* \"", a code of at most four
// characters above the blank, and the closing quote. Its length, or 0.
std::size_t warning_at(std::string_view text, std::size_t i) {
  if (text.substr(i, length_of(WARN)) != WARN || !token_at(text, i)) return 0;
  std::size_t at = i + length_of(WARN);
  for (std::size_t n = 0; n <= WARNING_CODE_MAX && at + n < text.size(); ++n) {
    if (text[at + n] == '"') return length_of(WARN) + n + 1;
    if (static_cast<unsigned char>(text[at + n]) <= 32) return 0;
  }
  return 0;
}

// " *NEW*" at `i`, followed by nothing or by the former users.
bool new_caller_at(std::string_view text, std::size_t i) {
  if (text.substr(i, length_of(NEW_CALLER)) != NEW_CALLER || !token_at(text, i)) return false;
  std::string_view after = text.substr(i + length_of(NEW_CALLER));
  return after.empty() || after.substr(0, length_of(FORMER_USER)) == FORMER_USER;
}

// Where the name the caller ID sent ends in `before` (its own blank after
// it included), when nothing says what it is: at the first token the
// stages append after it, or else at its blank before an account's name,
// the first two blanks.
std::size_t owner_length(std::string_view before) {
  for (std::size_t i = before.find(" *"); i != std::string_view::npos;
       i = before.find(" *", i + 1)) {
    if (warning_at(before, i) > 0 || new_caller_at(before, i)) return i;
  }
  if (before.substr(0, 2) == "  ") return 2;  // an empty name
  std::size_t pair = before.find("  ");
  if (pair != std::string_view::npos) return pair + 1;
  // A name with nothing after it: a summary cut short.
  if (before.size() >= 2 && before.front() == ' ' && before.back() == ' ') return before.size();
  return 0;
}

// " NAME " (the token of the name sent) as the name alone.
std::string_view owner_of(std::string_view part) {
  if (!part.empty() && part.front() == ' ') part.remove_prefix(1);
  if (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  return part;
}

}  // namespace

void read_call_details(CallRecord& call, const OwnerHint& hint) {
  if (call.kind != SummaryKind::Number) return;
  std::string_view before;
  std::string_view middle = number_middle(call);
  read_number_middle(middle, call, before);
  if (call.ending == CallEnding::Locked || call.ending == CallEnding::ListUnreadable) {
    // Nothing but the name comes before these.
    call.owner = hint.kind == OwnerHint::None ? std::string_view() : owner_of(before);
    return;
  }
  std::size_t owner = 0;
  // The name's token: a blank, the name, a blank.
  const std::size_t token = hint.name.size() + 2;
  if (hint.kind == OwnerHint::Given && before.size() >= token && before[0] == ' ' &&
      before[token - 1] == ' ' && before.substr(1, hint.name.size()) == hint.name) {
    owner = token;
  } else if (hint.kind != OwnerHint::None) {
    owner = owner_length(before);
  }
  call.owner = owner_of(before.substr(0, owner));
  std::string_view rest = before.substr(owner);
  if (std::size_t warning = warning_at(rest, 0); warning > 0) {
    call.lockout = LockoutToken::Warning;
    call.code = rest.substr(length_of(WARN), warning - length_of(WARN) - 1);
    rest.remove_prefix(warning);
    call.message_file_missing = take_prefix(rest, FILE_NOT_FOUND);
  }
  if (new_caller_at(rest, 0)) {
    call.new_caller = true;
    rest.remove_prefix(length_of(NEW_CALLER));
    if (take_prefix(rest, FORMER_USER)) call.former_users = rest;
    return;
  }
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  call.accounts = rest;
}

bool next_former_user(std::string_view& former_users, std::string_view& name) {
  if (former_users.empty()) return false;
  std::size_t next = former_users.find(FORMER_USER);
  name = former_users.substr(0, next);
  former_users.remove_prefix(next == std::string_view::npos ? former_users.size()
                                                            : next + length_of(FORMER_USER));
  return true;
}

PhoneLogLine split_phone_log_line(std::string_view line) {
  PhoneLogLine out;
  std::size_t mark = line.find(static_cast<char>(ANNOTATION_MARK));
  out.report = line.substr(0, mark);
  if (mark != std::string_view::npos) {
    out.annotated = true;
    out.annotation = line.substr(mark + 1);
  }
  return out;
}

namespace {

std::string shown(std::string_view text, bool double_backslash) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\' && double_backslash) out.push_back('\\');
      out.push_back(ch);
    } else if (c >= 0x80) {
      char glyph[4];
      out.append(glyph, platform::cp437_to_utf8(c, glyph));
    } else {
      static const char HEX[] = "0123456789ABCDEF";
      out += "\\x";
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string shown_text(std::string_view text) {
  return shown(text, true);
}

std::string shown_path(std::string_view path) {
  return shown(path, false);
}

std::string shown_quoted(std::string_view text) {
  std::string out = "\"";
  out += shown(text, true);
  out += '"';
  return out;
}

}  // namespace ringsec
