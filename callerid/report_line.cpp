#include "callerid/report_line.h"

#include <cstring>

#include "platform/platform.h"
#include "run/call_end.h"
#include "run/exit_codes.h"
#include "run/run_state.h"
#include "term/output.h"

namespace ringsec {
namespace {

// The annotation replaces the line end of the report, so it goes right
// after the report text: before a CR LF, before a bare LF, or where the
// text ends when its last line has no line end. An end-of-file mark and
// whatever follows it are written over.
std::int64_t annotation_position(platform::DosFile& log, std::int64_t end_of_text) {
  unsigned char end[2] = {0, 0};
  if (end_of_text >= 2 && log.read_at(end, 2, end_of_text - 2) == 2 && end[0] == '\r' &&
      end[1] == '\n') {
    return end_of_text - 2;
  }
  if (end_of_text >= 1 && log.read_at(end + 1, 1, end_of_text - 1) == 1 && end[1] == '\n') {
    return end_of_text - 1;
  }
  return end_of_text;
}

}  // namespace

ReportTail read_report_tail(platform::DosFile& log) {
  ReportTail tail{};
  std::int64_t size = log.size();
  std::int64_t from = size > REPORT_WINDOW ? size - REPORT_WINDOW : 0;
  log.seek(from);

  // Pieces end after a line feed or at 127 characters. The last piece with
  // a character is the report; the mark is looked for in every piece of the
  // last line, since a long annotation can push it out of the last piece.
  char piece[sizeof tail.line];
  char last[sizeof tail.line] = {};
  bool line_has_mark = false;
  bool last_line_has_mark = false;
  for (;;) {
    platform::LineRead read = log.read_line(piece, sizeof piece);
    if (read.length > 0) {
      std::memcpy(last, piece, read.length + 1);
      if (std::memchr(piece, ANNOTATION_MARK, read.length) != nullptr) line_has_mark = true;
      last_line_has_mark = line_has_mark;
      if (piece[read.length - 1] == '\n') line_has_mark = false;
    }
    if (read.reached_end) break;
  }
  tail.annotated = last_line_has_mark;

  std::size_t n = 0;
  while (last[n] != '\0' && static_cast<unsigned char>(last[n]) >= 32) {
    tail.line[n] = last[n];
    ++n;
  }
  tail.line[n] = '\0';
  tail.annotate_at = annotation_position(log, platform::tail_text_end(log, size, REPORT_WINDOW));
  return tail;
}

bool mark_report_used(platform::DosFile& log, std::int64_t at) {
  const unsigned char mark = ANNOTATION_MARK;
  return log.seek(at) && log.write(&mark, 1);
}

void read_report_line() {
  ReportTail tail = read_report_tail(*phone_log);
  if (tail.annotated) {
    local_error("\n\a\xFE ERROR: Last Caller info not saved in logs!\n");
    throw CallEnded::exit(EXIT_CALL_ENDED, "the phone log's last report is annotated already");
  }
  std::memcpy(report_line, tail.line, sizeof report_line);
  // Used from the moment it is read: a run that dies before its end (killed,
  // out of memory, the power gone) must not leave it to be screened again as
  // the next call's. The annotation is written over the mark at the end; a
  // mark that cannot be written here is tried again there, and told.
  mark_report_used(*phone_log, tail.annotate_at);
  phone_log->seek(tail.annotate_at);
}

}  // namespace ringsec
