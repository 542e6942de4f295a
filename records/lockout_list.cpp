#include "records/lockout_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "run/call_end.h"
#include "run/run_state.h"
#include "run/stage_observer.h"
#include "term/output.h"

namespace ringsec {
namespace {

constexpr std::size_t FLAG_COLUMN = 4;  // index of column 5
constexpr std::size_t PATTERN_COLUMN = 5;
constexpr char WARNING_FLAG = '!';
constexpr unsigned COUNTDOWN_PER_LINE = 3;
constexpr unsigned LOCK_PAUSE_MS = 5000;

const char ASTERISK_LINE[] =
    "*******************************************************************************\n";

void sound_alarm() {
  platform::Platform& p = platform::current();
  p.sound_tone(2000, 300);
  p.sound_tone(3000, 300);
  p.sound_tone(2000, 300);
  p.sound_silence(300);
}

// The asterisk frame with the entry's message file, or the refusal of a
// lock, between its lines.
void show_message_file(const LockoutMatch& entry) {
  remote_printf("\n%s", ASTERISK_LINE);
  char path[MESSAGE_FILE_PATH_SIZE];
  form_message_file_path(path, config.text_dir, sizeof config.text_dir, entry.code.c_str());
  platform::OpenResult message = platform::current().open_file(path, platform::OpenMode::ReadText,
                                                               platform::Sharing::DenyWrite);
  if (message) {
    unsigned lines = send_message_file(*message.file);
    raise_entry_countdown(COUNTDOWN_PER_LINE * lines);
    message.file.reset();
  } else {
    if (!entry.code.empty()) call_summary.append(" (File Not Found!)");
    if (!entry.warning) {
      remote_printf(
          "    Your Number has been locked out by this system. Please do not call back.\n");
    }
  }
  remote_printf("%s", ASTERISK_LINE);
}

}  // namespace

LockoutEntry cut_lockout_line(char* line, std::size_t length) {
  if (length >= LOCKOUT_LINE_SIZE) length = LOCKOUT_LINE_SIZE - 1;
  // The terminator ends every field; only the cut columns are looked at
  // past it, so they are the bytes that must not hold an earlier line.
  std::memset(line + length, 0, std::max(LOCKOUT_CUT_COLUMNS, length + 1) - length);
  LockoutEntry entry;
  std::size_t characters = length;
  if (characters > 0 && line[characters - 1] == '\n') --characters;
  if (characters < LOCKOUT_ENTRY_MINIMUM) return entry;
  entry.is_entry = true;
  for (std::size_t i = 0; i < LOCKOUT_CUT_COLUMNS; ++i) {
    if (static_cast<unsigned char>(line[i]) <= 32) line[i] = '\0';
  }
  entry.pattern = line + PATTERN_COLUMN;
  if (line[FLAG_COLUMN] == WARNING_FLAG) {
    entry.warning = true;
    line[FLAG_COLUMN] = '\0';
  }
  entry.code = line;
  return entry;
}

bool wildcard_match(const char* number, const char* pattern) {
  for (; *number != '\0' && *pattern != '\0'; ++number, ++pattern) {
    if (*number != *pattern && *pattern != '?') return false;
  }
  return true;
}

namespace {

// lockout_piece_applies for a piece of `length` bytes, `characters` of them
// before its line feed.
bool entry_applies(const char* piece, std::size_t length, std::size_t characters,
                   const char* number) {
  if (characters < LOCKOUT_ENTRY_MINIMUM) return false;
  // The pattern as cut_lockout_line leaves it: it ends at the line's end,
  // at a NUL, and within the cut columns at any byte of 32 or less.
  for (std::size_t i = 0; number[i] != '\0'; ++i) {
    std::size_t column = PATTERN_COLUMN + i;
    if (column >= length) return true;
    auto c = static_cast<unsigned char>(piece[column]);
    if (c == '\0' || (column < LOCKOUT_CUT_COLUMNS && c <= 32)) return true;
    if (c != static_cast<unsigned char>(number[i]) && c != '?') return false;
  }
  return true;
}

}  // namespace

bool lockout_piece_applies(const char* piece, std::size_t length, const char* number) {
  if (length >= LOCKOUT_LINE_SIZE) length = LOCKOUT_LINE_SIZE - 1;
  std::size_t characters = length;
  if (characters > 0 && piece[characters - 1] == '\n') --characters;
  return entry_applies(piece, length, characters, number);
}

bool may_pass_lockout_lines(const char* number) {
  for (const char* c = number; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) <= 32) return false;
  }
  return true;
}

void LockoutListReader::pass_lines_not_applying(const char* number) {
  while (at_line_start_) {
    platform::LineView lines = list_.buffered_lines();
    const char* line = lines.data;
    const char* const end = lines.data + lines.length;
    while (line < end) {
      const char* lf = static_cast<const char*>(std::memchr(line, '\n', end - line));
      // The piece: the line with the CR of a CR LF dropped. The stored CR
      // takes the line feed's place here, and with no byte of 32 or less in
      // the number both end the pattern or fail it alike.
      auto length = static_cast<std::size_t>(lf - line) + 1;
      if (length > 1 && lf[-1] == '\r') --length;
      if (length >= LOCKOUT_LINE_SIZE || entry_applies(line, length, length - 1, number)) break;
      ++line_number_;
      line = lf + 1;
    }
    list_.pass_buffered(static_cast<std::size_t>(line - lines.data));
    if (lines.length == 0 || line < end) return;
  }
}

bool LockoutListReader::next_piece(platform::LineView& piece) {
  piece = list_.read_line_view(LOCKOUT_LINE_SIZE);
  if (piece.reached_end) {
    unterminated_ = piece.length > 0;
    return false;
  }
  if (at_line_start_) {
    ++line_number_;
    offset_ = 0;
  } else {
    offset_ += length_;
  }
  continuation_ = !at_line_start_;
  length_ = piece.length;
  at_line_start_ = piece.length > 0 && piece.data[piece.length - 1] == '\n';
  return true;
}

bool LockoutListReader::next(char (&line)[LOCKOUT_LINE_SIZE], LockoutEntry& entry) {
  platform::LineView piece;
  bool more = next_piece(piece);
  std::memcpy(line, piece.data, piece.length);
  line[piece.length] = '\0';
  if (more) entry = cut_lockout_line(line, piece.length);
  return more;
}

LockoutMatch find_lockout_entry(platform::DosFile& list, const char* number) {
  LockoutListReader reader(list);
  platform::LineView piece;
  LockoutMatch match;
  const bool may_pass = may_pass_lockout_lines(number);
  // Lines are matched where they lie; only the one that applies is cut.
  for (;;) {
    if (may_pass) reader.pass_lines_not_applying(number);
    if (!reader.next_piece(piece)) break;
    if (!lockout_piece_applies(piece.data, piece.length, number)) continue;
    char line[LOCKOUT_LINE_SIZE] = {};
    std::memcpy(line, piece.data, piece.length);
    LockoutEntry entry = cut_lockout_line(line, piece.length);
    match.found = true;
    match.line_number = reader.line_number();
    match.continuation = reader.continuation();
    match.offset = reader.offset();
    match.warning = entry.warning;
    match.code = entry.code;
    match.pattern = entry.pattern;
    break;
  }
  return match;
}

void form_message_file_path(char (&path)[MESSAGE_FILE_PATH_SIZE], const char* text_dir,
                            std::size_t text_dir_size, const char* code) {
  // The directory field may lack its terminator; the code is at most 127
  // bytes, so the name always fits.
  std::snprintf(path, sizeof path, "%.*s\\CALL%s.CID",
                static_cast<int>(strnlen(text_dir, text_dir_size)), text_dir, code);
}

void check_lockout_list() {
  platform::OpenResult list = platform::current().open_file(
      "RINGSEC.DAT", platform::OpenMode::ReadText, platform::Sharing::DenyWrite);
  if (!list) {
    local_printf("\a\xFE ERROR: Couldn't find RINGSEC.DAT!\n");
    return;
  }
  LockoutMatch entry = find_lockout_entry(*list.file, caller_number);
  if (!entry.found) return;
  stage_observer().lockout_entry_applies(entry);

  call_summary.appendf(entry.warning ? " *WARN* \"%s\"" : " *LOCK* \"%s\"", entry.code.c_str());
  if (!entry.code.empty() || !entry.warning) {
    list.file.reset();
    show_message_file(entry);
  }
  sound_alarm();
  if (!entry.warning) {
    platform::current().wait_ms(LOCK_PAUSE_MS);
    hang_up();
  }
}

}  // namespace ringsec
