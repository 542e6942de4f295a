// The check of the former-user list: lines that can never be selected,
// lines passed over.
#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "records/former_users.h"
#include "run/caller_number.h"
#include "tryout/checkers.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {
namespace {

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
  constexpr std::size_t FROM = FORMER_USER_UNSHOWN_AT;
  constexpr std::size_t WIDTH = FORMER_USER_LAST_CALL_AT - FORMER_USER_UNSHOWN_AT;
  if (length <= FROM) return std::string();
  std::string column(text + FROM, std::min(WIDTH, length - FROM));
  if (!column.empty() && column.back() == '\n') column.pop_back();
  column.erase(column.find_last_not_of(' ') + 1);
  return column;
}

}  // namespace

void check_former_user_list(Report& report) {
  platform::OpenResult list = platform::current().open_file(
      FORMER_USER_LIST, platform::OpenMode::ReadText, platform::Sharing::DenyWrite);
  const char* name = FORMER_USER_LIST;
  if (!list) {
    report.note(quoted_dos_path(name),
                unopened_text(list.error) + ": callers without an account are only noted *NEW*");
    return;
  }
  ListReader reader(*list.file);
  platform::LineView piece;
  LongLines long_lines(name, "a line of its own");
  while (reader.next_piece(piece)) {
    if (long_lines.passed_over(reader, piece.data, report)) continue;
    if (reader.offset() > 0) continue;
    std::string text(piece.data, piece.length);
    if (text.find_first_not_of(" \n") == std::string::npos) continue;
    if (holds_possible_number(piece.data, piece.length)) continue;
    report.finding(Place{name, reader.line_number()},
                   "holds no caller number (DDD-DDD-DDDD) anywhere, so it is never selected; "
                   "its phone column holds " +
                       quoted(phone_column(piece.data, piece.length)));
  }
  long_lines.end(reader, report);
  if (reader.unterminated()) {
    report.finding(
        Place{name, reader.ends_line() ? reader.line_number() + 1 : reader.line_number()},
        "the last line has no line end: it is never examined");
  }
  list.file.reset();
  check_ctrl_z(FORMER_USER_LIST, report);
}

}  // namespace ringsec::tryout
