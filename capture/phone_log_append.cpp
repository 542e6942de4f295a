/*
 * Takes the phone log's lock, copies out the last report, then appends the new line. If that write
 * fails, the older report is marked as used through the same open file. The result hands the file
 * back still locked, so the caller decides what follows under that lock.
 */
#include "capture/phone_log_append.h"

#include "callerid/report_line.h"

namespace ringsec::capture {
namespace {

// Under the lock still, so that no ringsec run starts between the failed
// append and the mark.
void mark_older_report(ReportAppend& append) {
  platform::DosFile& log = *append.log;
  if (log.size() == 0) return;  // no report there
  ReportTail tail = read_report_tail(log);
  if (tail.annotated) return;
  if (mark_report_used(log, tail.annotate_at)) {
    append.older = ReportAppend::Older::MarkedUsed;
  } else {
    append.older = ReportAppend::Older::NotMarked;
    append.mark_error = log.write_fault().system_error;
  }
}

std::string previous_report(platform::DosFile& log) {
  if (log.size() == 0) return std::string();
  ReportTail tail = read_report_tail(log);
  std::string line(tail.line);
  // Without a mark in the line, find gives npos and substr keeps all of it.
  return line.substr(0, line.find(static_cast<char>(ANNOTATION_MARK)));
}

}  // namespace

ReportAppend append_report(const platform::DosPlace& place, const std::string& line,
                           unsigned wait_ms) {
  ReportAppend append;
  platform::LockedFile locked = platform::open_under_lock(place, wait_ms);
  append.fault = locked.fault;
  append.log = std::move(locked.file);
  if (!append.log) {
    append.older = ReportAppend::Older::Unknown;
    return append;
  }
  // Must come before the append, after which the last line is the new report.
  append.previous = previous_report(*append.log);
  append.fault = platform::append_line(*append.log, line, REPORT_WINDOW);
  if (append.fault.failed()) mark_older_report(append);
  return append;
}

}  // namespace ringsec::capture
