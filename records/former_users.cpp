#include "records/former_users.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/escaped_text.h"
#include "platform/platform.h"
#include "run/run_state.h"
#include "run/stage_observer.h"
#include "term/output.h"

namespace ringsec {
namespace {

// Indexes of columns 1, 21, 22 and 42.
constexpr std::size_t NAME_AT = 0;
constexpr std::size_t NAME_LAST = 20;
constexpr std::size_t ALIAS_AT = 21;
constexpr std::size_t ALIAS_LAST = 41;

// Walks back from `last` to `stop` (not included), replacing blanks by
// string ends, up to the first byte that is not a blank.
void cut_trailing_blanks(char* line, std::size_t last, std::size_t stop) {
  for (std::size_t i = last; i > stop && line[i] == ' '; --i) line[i] = '\0';
}

void show_former_user(const FormerUserFields& fields) {
  remote_printf("\r                  \n");
  remote_printf("\x1B[34m                USER NAME\x1B[0;35m: \x1B[1;37m%s\n", fields.user_name);
  remote_printf("\x1B[34m                    ALIAS\x1B[0;35m: \x1B[1;37m%s\n", fields.alias);
  remote_printf(
      "\x1B[34m                LAST CALL\x1B[0;35m: \x1B[1;37m%s (NO USER ACCOUNT FOUND!)\n",
      fields.last_call);
  remote_printf("\x1B[0;1mSearching...");
  call_summary.appendf(" OLD:%s", fields.user_name);
}

// memcmp, kept inline: a call in the search loop below costs more than the
// rare candidates it would compare.
bool same_bytes(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

#if defined(__SSE2__)
// The places among the 16 from `at` where the number's first and last
// bytes stand, one bit each.
unsigned number_candidates(const char* text, std::size_t at, std::size_t number_length,
                           __m128i first, __m128i last) {
  __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
  __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + number_length - 1));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
}
#endif

// The first place in `text` where `number` (not empty, at most `length`
// bytes) stands, or `length`. Sixteen places are tried at once on their
// first and last byte.
std::size_t find_number(const char* text, std::size_t length, const char* number,
                        std::size_t number_length) {
  const std::size_t places = length - number_length + 1;
  std::size_t at = 0;
#if defined(__SSE2__)
  if (places >= 16) {
    const __m128i first = _mm_set1_epi8(number[0]);
    const __m128i last = _mm_set1_epi8(number[number_length - 1]);
    for (;;) {
      // The last block overlaps the one before; its places already tried
      // are left out.
      std::size_t block = std::min(at, places - 16);
      unsigned mask = number_candidates(text, block, number_length, first, last);
      mask &= ~0u << (at - block);
      for (; mask != 0; mask &= mask - 1) {
        std::size_t place = block + static_cast<std::size_t>(__builtin_ctz(mask));
        if (same_bytes(text + place, number, number_length)) return place;
      }
      at = block + 16;
      if (at >= places) return length;
    }
  }
#endif
  for (; at < places; ++at) {
    if (text[at] == number[0] && std::memcmp(text + at, number, number_length) == 0) return at;
  }
  return length;
}

std::size_t count_line_feeds(const char* p, std::size_t n) {
  return static_cast<std::size_t>(std::count(p, p + n, '\n'));
}

// find_number over many lines at once, counting the line feeds before the
// place found (or in the whole text) as it goes.
std::size_t find_number_counting_lines(const char* text, std::size_t length, const char* number,
                                       std::size_t number_length, std::size_t& line_feeds) {
  line_feeds = 0;
  if (number_length > length) {
    line_feeds = count_line_feeds(text, length);
    return length;
  }
  const std::size_t places = length - number_length + 1;
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(number[0]);
  const __m128i last = _mm_set1_epi8(number[number_length - 1]);
  const __m128i lf = _mm_set1_epi8('\n');
  // Each byte lane counts the line feeds of its column, up to 255 blocks
  // before the lanes are summed.
  __m128i lanes = _mm_setzero_si128();
  unsigned blocks_in_lanes = 0;
  auto sum_lanes = [&] {
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    line_feeds += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                  static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    lanes = _mm_setzero_si128();
    blocks_in_lanes = 0;
  };
  auto load = [&](std::size_t from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
  };
  auto candidates = [&](__m128i starts, std::size_t from) {
    return _mm_and_si128(_mm_cmpeq_epi8(starts, first),
                         _mm_cmpeq_epi8(load(from + number_length - 1), last));
  };
  // The 16 places from `from`: true when the number stands at one of them,
  // `found`; else the block's line feeds join the lanes.
  auto search_block = [&](std::size_t from, std::size_t& found) {
    __m128i starts = load(from);
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(candidates(starts, from))); mask != 0;
         mask &= mask - 1) {
      found = from + static_cast<std::size_t>(__builtin_ctz(mask));
      if (same_bytes(text + found, number, number_length)) {
        sum_lanes();
        line_feeds += count_line_feeds(text + from, found - from);
        return true;
      }
    }
    lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(starts, lf));
    return false;
  };
  std::size_t found = 0;
  // Four blocks at a time, their candidates tested together: only a group
  // that has one is searched block by block.
  for (; at + 64 <= places; at += 64) {
    __m128i s0 = load(at), s1 = load(at + 16), s2 = load(at + 32), s3 = load(at + 48);
    __m128i any = _mm_or_si128(_mm_or_si128(candidates(s0, at), candidates(s1, at + 16)),
                               _mm_or_si128(candidates(s2, at + 32), candidates(s3, at + 48)));
    if (_mm_movemask_epi8(any) == 0) {
      __m128i feeds = _mm_add_epi8(_mm_add_epi8(_mm_cmpeq_epi8(s0, lf), _mm_cmpeq_epi8(s1, lf)),
                                   _mm_add_epi8(_mm_cmpeq_epi8(s2, lf), _mm_cmpeq_epi8(s3, lf)));
      lanes = _mm_sub_epi8(lanes, feeds);
    } else {
      for (std::size_t block = at; block < at + 64; block += 16) {
        if (search_block(block, found)) return found;
      }
    }
    blocks_in_lanes += 4;
    if (blocks_in_lanes > 255 - 4) sum_lanes();
  }
  for (; at + 16 <= places; at += 16) {
    if (search_block(at, found)) return found;
    if (++blocks_in_lanes == 255) sum_lanes();
  }
  sum_lanes();
#endif
  for (; at < places; ++at) {
    if (text[at] == number[0] && std::memcmp(text + at, number, number_length) == 0) return at;
    if (text[at] == '\n') ++line_feeds;
  }
  line_feeds += count_line_feeds(text + places, length - places);
  return length;
}

}  // namespace

FormerUserScan::FormerUserScan(platform::DosFile& list, const char* number)
    : reader_(list), number_(number), number_length_(std::strlen(number)) {
  // A piece is its stored bytes with a CR before its line feed dropped, so
  // a number without a line feed stands in a piece only where it stands
  // in the bytes.
  may_pass_ = number_length_ > 0 && std::memchr(number, '\n', number_length_) == nullptr;
}

void FormerUserScan::pass_unselected_lines() {
  for (;;) {
    platform::LineView lines = reader_.buffered_lines();
    if (lines.length == 0) return;
    std::size_t line_feeds = 0;
    std::size_t at =
        find_number_counting_lines(lines.data, lines.length, number_, number_length_, line_feeds);
    // Up to the line the number stands in, which is then read as usual: the
    // line feeds before the number end the lines before it.
    std::size_t passed = lines.length;
    if (at < lines.length) {
      const void* lf = memrchr(lines.data, '\n', at);
      passed = lf != nullptr
                   ? static_cast<std::size_t>(static_cast<const char*>(lf) - lines.data) + 1
                   : 0;
    }
    reader_.pass_lines(passed, static_cast<unsigned>(line_feeds));
    if (passed < lines.length) return;
  }
}

bool FormerUserScan::next(platform::LineView& piece) {
  for (;;) {
    if (reader_.ends_line() && may_pass_) pass_unselected_lines();
    if (!reader_.next_piece(piece)) return false;
    if (former_user_piece_selected(piece.data, piece.length, number_, number_length_)) return true;
  }
}

bool former_user_piece_selected(const char* piece, std::size_t length, const char* number,
                                std::size_t number_length) {
  if (number_length == 0) return true;
  if (number_length > length) return false;
  // As strstr of the piece as a string: a NUL before the number ends it.
  std::size_t at = find_number(piece, length, number, number_length);
  return at < length && std::memchr(piece, '\0', at) == nullptr;
}

bool former_user_line_selected(const char* line, const char* number) {
  return std::strstr(line, number) != nullptr;
}

FormerUserFields cut_former_user_line(char* line, std::size_t length) {
  if (length >= FORMER_USER_LINE_SIZE) length = FORMER_USER_LINE_SIZE - 1;
  std::memset(line + length, 0, FORMER_USER_LINE_SIZE - length);
  if (length > 0) line[length - 1] = '\0';
  // Column 1 is never cut, so a name of blanks only keeps one.
  cut_trailing_blanks(line, NAME_LAST, NAME_AT);
  // Column 21 always stops this walk: it now holds a string end or a byte
  // that is not a blank.
  cut_trailing_blanks(line, ALIAS_LAST, NAME_LAST);
  // What is shown keeps no control byte (a lone CR, an ESC) of the line;
  // blanked in place, the columns stay.
  for (std::size_t at : {NAME_AT, ALIAS_AT, FORMER_USER_LAST_CALL_AT}) {
    platform::blank_control_bytes(line + at);
  }
  return FormerUserFields{line + NAME_AT, line + ALIAS_AT, line + FORMER_USER_LAST_CALL_AT};
}

void search_former_users() {
  call_summary.append(" *NEW*");
  platform::OpenResult list = platform::current().open_file(
      FORMER_USER_LIST, platform::OpenMode::ReadText, platform::Sharing::DenyWrite);
  if (!list) return;
  FormerUserScan scan(*list.file, caller_number);
  platform::LineView piece;
  while (scan.next(piece)) {
    char line[FORMER_USER_LINE_SIZE];
    std::memcpy(line, piece.data, piece.length);
    FormerUserFields fields = cut_former_user_line(line, piece.length);
    stage_observer().former_user_matches(scan.line_number(), fields);
    show_former_user(fields);
  }
}

}  // namespace ringsec
