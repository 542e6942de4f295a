#include "records/former_users.h"

#include <cstring>

#include "platform/platform.h"
#include "run/run_state.h"
#include "run/stage_observer.h"
#include "term/output.h"

namespace ringsec {
namespace {

// Indexes of columns 1, 21, 22, 42 and 69.
constexpr std::size_t NAME_AT = 0;
constexpr std::size_t NAME_LAST = 20;
constexpr std::size_t ALIAS_AT = 21;
constexpr std::size_t ALIAS_LAST = 41;
constexpr std::size_t LAST_CALL_AT = 68;

const char FORMER_USER_LIST[] = "C:\\RA\\DBASE.OLD";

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

}  // namespace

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
  return FormerUserFields{line + NAME_AT, line + ALIAS_AT, line + LAST_CALL_AT};
}

void search_former_users() {
  call_summary.append(" *NEW*");
  platform::OpenResult list = platform::current().open_file(
      FORMER_USER_LIST, platform::OpenMode::ReadText, platform::Sharing::DenyWrite);
  if (!list) return;
  char line[FORMER_USER_LINE_SIZE] = {};
  unsigned line_number = 0;
  bool at_line_start = true;
  for (;;) {
    platform::LineRead read = list.file->read_line(line, sizeof line);
    // A last line without a line feed is not examined.
    if (read.reached_end) return;
    if (at_line_start) ++line_number;
    at_line_start = read.length > 0 && line[read.length - 1] == '\n';
    if (!former_user_line_selected(line, caller_number)) continue;
    FormerUserFields fields = cut_former_user_line(line, read.length);
    stage_observer().former_user_matches(line_number, fields);
    show_former_user(fields);
  }
}

}  // namespace ringsec
