#include "records/lockout_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"
#include "run/call_end.h"
#include "run/held_open.h"
#include "run/run_state.h"
#include "run/stage_observer.h"
#include "term/output.h"

namespace ringsec {
namespace {

constexpr std::size_t FLAG_COLUMN = 4;  // index of column 5
constexpr char WARNING_FLAG = '!';
constexpr unsigned COUNTDOWN_PER_LINE = 3;
constexpr unsigned LOCK_PAUSE_MS = 5000;
// A list held locked by a program that writes it is tried again for this
// long before the call is turned away for it.
constexpr unsigned LIST_HELD_WAIT_MS = 2000;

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
  entry.pattern = line + LOCKOUT_PATTERN_AT;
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
inline bool entry_applies(const char* piece, std::size_t length, std::size_t characters,
                          const char* number) {
  if (characters < LOCKOUT_ENTRY_MINIMUM) return false;
  // The pattern as cut_lockout_line leaves it: it ends at the line's end,
  // at a NUL, and within the cut columns at any byte of 32 or less.
  for (std::size_t i = 0; number[i] != '\0'; ++i) {
    std::size_t column = LOCKOUT_PATTERN_AT + i;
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

namespace {

// The line feeds of buffered lines, one after another, found 16 bytes at
// a time; the 16 bytes after the lines may be read.
class LineFeeds {
 public:
  explicit LineFeeds(const platform::LineView& lines) : text_(lines.data), length_(lines.length) {}
  // The index of the next line feed; the length of the lines after the last.
  std::size_t next() {
#if defined(__SSE2__)
    while (mask_ == 0) {
      if (block_ >= length_) return length_;
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + block_));
      mask_ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
      if (length_ - block_ < 16) mask_ &= (1u << (length_ - block_)) - 1;
      block_ += 16;
    }
    std::size_t at = block_ - 16 + static_cast<std::size_t>(__builtin_ctz(mask_));
    mask_ &= mask_ - 1;
    return at;
#else
    const void* lf = std::memchr(text_ + block_, '\n', length_ - block_);
    if (lf == nullptr) return length_;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - text_);
    block_ = at + 1;
    return at;
#endif
  }

 private:
  const char* text_;
  std::size_t length_;
  std::size_t block_ = 0;
  unsigned mask_ = 0;
};

}  // namespace

void LockoutListReader::pass_lines_not_applying(const char* number) {
  while (ends_line()) {
    platform::LineView lines = buffered_lines();
    if (lines.length == 0) return;
    LineFeeds line_feeds(lines);
    std::size_t start = 0;
    unsigned passed = 0;
    const auto first = static_cast<unsigned char>(number[0]);
    for (std::size_t lf = line_feeds.next(); lf < lines.length; lf = line_feeds.next()) {
      // The piece: the line with the CR of a CR LF dropped. The stored CR
      // takes the line feed's place here, and with no byte of 32 or less in
      // the number both end the pattern or fail it alike.
      const char* line = lines.data + start;
      std::size_t length = lf + 1 - start;
      if (length > 1 && line[length - 2] == '\r') --length;
      // Most entries fail on the first character of their pattern.
      auto c = static_cast<unsigned char>(line[LOCKOUT_PATTERN_AT]);
      bool fails_at_once = first != '\0' && length > LOCKOUT_PATTERN_AT + 1 && c > 32 &&
                           c != first && c != '?' && length < LOCKOUT_LINE_SIZE;
      if (!fails_at_once &&
          (length >= LOCKOUT_LINE_SIZE || entry_applies(line, length, length - 1, number))) {
        break;
      }
      ++passed;
      start = lf + 1;
    }
    pass_lines(start, passed);
    if (start < lines.length) return;
  }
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
  if (!match.found) match.unterminated_end = reader.unterminated();
  return match;
}

void form_message_file_path(char (&path)[MESSAGE_FILE_PATH_SIZE], const char* text_dir,
                            std::size_t text_dir_size, const char* code) {
  // The directory field may lack its terminator; the code is at most 127
  // bytes, so the name always fits.
  std::snprintf(path, sizeof path, "%.*s\\CALL%s.CID",
                static_cast<int>(strnlen(text_dir, text_dir_size)), text_dir, code);
}

namespace {

// RINGSEC.DAT opened for reading, waiting out a program that holds it
// locked while it writes it.
platform::OpenResult open_lockout_list() {
  return open_waiting_out_a_holder(LOCKOUT_LIST, platform::OpenMode::ReadText,
                                   platform::Sharing::DenyWrite, LIST_HELD_WAIT_MS);
}

// A list that is there but cannot be read may hold this caller's lock:
// the call is turned away as on any other error, never let on for it.
[[noreturn]] void refuse_for_unread_list() {
  remote_printf("\n\a\xFE ERROR: Ringsentinel error! Please try calling right back!\n");
  call_summary.append(" *RINGSEC.DAT UNREADABLE*");
  error_flag = true;
  throw CallEnded::hang_up("RINGSEC.DAT is there but cannot be read");
}

}  // namespace

void check_lockout_list() {
  platform::OpenResult list = open_lockout_list();
  if (!list) {
    local_open_error(list.error, "\a\xFE ERROR: Couldn't find RINGSEC.DAT!\n");
    // Only a list that is not there at all means that no number is locked.
    if (list.error.kind == platform::FaultKind::NotFound) return;
    refuse_for_unread_list();
  }
  LockoutMatch entry = find_lockout_entry(*list.file, caller_number);
  if (!entry.found) {
    if (list.file->read_failed()) {
      local_error("\a\xFE ERROR: Couldn't read RINGSEC.DAT! (%s)\n",
                  list.file->read_fault().system_text());
      refuse_for_unread_list();
    }
    // An entry on a last line without its line end never applies: an
    // editor that drops the final line end must not silence a lock unseen.
    if (entry.unterminated_end) {
      local_error("\a\xFE ERROR: RINGSEC.DAT's last line has no line end: it is never examined!\n");
    }
    return;
  }
  stage_observer().lockout_entry_applies(entry);

  call_summary.appendf(entry.warning ? " *WARN* \"%s\"" : " *LOCK* \"%s\"", entry.code.c_str());
  if (!entry.code.empty() || !entry.warning) {
    list.file.reset();
    show_message_file(entry);
  }
  sound_alarm();
  if (!entry.warning) {
    platform::current().wait_ms(LOCK_PAUSE_MS);
    end_call_if_terminated();
    throw CallEnded::hang_up("a lockout entry locks the number out");
  }
}

}  // namespace ringsec
