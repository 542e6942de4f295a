// The records of the calls, read back for the sysop: the lines of the BBS
// log and of the phone log, read forward in constant memory, and each
// call's summary cut into what the stages appended to it (call_end.h and
// the stages write them; this reads them).
//
// A BBS log record is one summary on a line of its own: type 0 puts the
// line end that closes it in front of the next record, types 1 to 4 end it
// and leave an empty line between records; a start that stopped early
// leaves an empty line alone. A summary begins with its stamp "MM/DD HH:MM "
// (or "??/?? ??:?? " for a time error), or, for a call that ended before
// the time template, holds " *LOST CD*" or " *TERMINATED*" alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_file.h"

namespace ringsec {

// Reads a log forward from where the file stands, a line at a time,
// through a buffer of its own: the
// text of each line, its line feed, the CR bytes and Ctrl-Z bytes at either
// end dropped (an editor's end-of-file mark does not end what ringsec
// appends after it). A line longer than MAX_LINE is cut there, the rest of
// it passed over, so the reader's memory never grows.
class LogLines {
 public:
  static constexpr std::size_t MAX_LINE = 4096;
  explicit LogLines(platform::DosFile& log);
  ~LogLines();
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // The next line; false at the end of the file, the last line without a
  // line end included. Empty lines are handed out too.
  bool next(std::string_view& line);
  // A read of the file met an error of the system: what was read stands,
  // the rest was not read.
  bool read_failed() const { return log_.read_failed(); }
  // Where in the file the line last handed out began, so that readers of
  // parts of one file can each take the lines that begin in theirs.
  std::int64_t line_start() const { return line_start_; }

 private:
  bool refill();

  platform::DosFile& log_;
  std::unique_ptr<char[]> buffer_;
  std::int64_t buffer_at_;  // the file offset of the buffer's first byte
  std::int64_t line_start_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool skipping_ = false;  // within the rest of a line cut at MAX_LINE
};

// The stamp in front of a summary, as logged: two or three digits each
// ("%02d" of the template's 8-bit values), or "??/?? ??:??".
struct SummaryStamp {
  bool known = false;  // numbers, not "??"
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0;
  // A moment of a year: month 1 to 12, a day that month can have (29
  // February too), hour below 24, minute below 60.
  bool valid = false;
};

// The stamp of a moment as the time template read it: the month, day,
// hour and minute, each the low 8 bits the template gives.
SummaryStamp stamp_of(std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute);

// What the call was, by the first token after the stamp.
enum class SummaryKind : std::uint8_t {
  Number,           // the caller number
  OutOfArea,        // "OUT-OF-AREA!"
  CallBlock,        // "*CALL-BLOCK*"
  NumberError,      // "NUMBER ERROR: report (number)"
  TimeError,        // "TIME ERROR:report"
  TimeStringError,  // "TIME STRING ERROR:template"
  BeforeStamp,      // ended before the time template: no stamp
};

// How the call ended, in the order of the tally's columns.
enum class CallEnding : std::uint8_t {
  LetOn,
  NoEnter,
  Locked,
  Blocked,
  LostCarrier,
  Terminated,
  NumberError,
  TimeError,
  UserFileProblem,
  ListUnreadable,
  NotLogged,  // the summary fills all 200 characters: its end may be lost
};
inline constexpr std::size_t CALL_ENDINGS = 11;

enum class LockoutToken : std::uint8_t { None, Warning, Lock };

// A summary cut into its tokens. Views point into the summary.
struct CallRecord {
  std::string_view text;  // the whole summary
  bool stamped = false;
  SummaryStamp stamp;
  SummaryKind kind = SummaryKind::Number;
  // Number and NumberError: the 12 characters of the caller number (for a
  // number error, with "?" where a digit was missing).
  std::string_view number;
  // NumberError and TimeError: the report; TimeStringError: the template.
  std::string_view report;
  bool long_distance = false;
  CallEnding ending = CallEnding::LetOn;
  bool not_answered = false;  // refused before the phone was answered
  bool no_enter = false, lost_carrier = false, terminated = false;
  bool cut = false;  // 200 characters: what the stages appended after may be lost
  // The lockout entry that applied; a warning's only with the details.
  LockoutToken lockout = LockoutToken::None;
  std::string_view code;
  bool message_file_missing = false;

  // The details (read_call_details).
  std::string_view owner;     // the name the caller ID sent
  std::string_view accounts;  // the user records' names and aliases, as logged
  bool new_caller = false;
  std::string_view former_users;       // "NAME OLD:NAME ...": the names after each " OLD:"
  std::string_view user_file_problem;  // "RECORD# 5  REPORT#40/35"
};

// Reads the stamp, the kind, the number and how the call ended; false for
// a line that is no call's summary (a line of the BBS's own in a shared
// log, an empty one).
bool read_call_record(std::string_view text, CallRecord& call);

// What the caller ID's name is known to be, from the call's report.
struct OwnerHint {
  enum Kind { Unknown, None, Given } kind = Unknown;
  std::string_view name;
};

// Adds the details of a call read by read_call_record: the name the caller
// ID sent, the warning, the accounts, a new caller and the former users.
// Without a hint the name is taken to end at the first token the stages
// append, or at the first two blanks before an account.
void read_call_details(CallRecord& call, const OwnerHint& owner = OwnerHint{});

// The next name of `former_users` (read_call_details), advancing it; false
// when none is left.
bool next_former_user(std::string_view& former_users, std::string_view& name);

// A line of the phone log: the report, and after the mark DBh the
// annotation of the call that screened it.
struct PhoneLogLine {
  std::string_view report;
  bool annotated = false;
  std::string_view annotation;
};
PhoneLogLine split_phone_log_line(std::string_view line);

// Code page 437 text shown to the sysop: each byte from 80h up as the
// UTF-8 of its glyph, control bytes and DEL as \xHH, a backslash as \\, so
// that nothing a caller sent can act on a terminal.
std::string shown_text(std::string_view text);
// The same for a DOS path, whose backslashes stay single.
std::string shown_path(std::string_view path);
// shown_text in double quotes.
std::string shown_quoted(std::string_view text);

}  // namespace ringsec
