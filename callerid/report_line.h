// The caller-ID report: the last line of the phone log.
//
// The phone log is a DOS text file that the capture program appends one
// line to per call: the modem's caller-ID message, its line breaks stored
// as byte 255. A line RINGSEC has processed carries, after the report, the
// byte DBh, the summary without its time stamp, and CR LF.
#pragma once

#include <cstdint>

#include "platform/dos_file.h"

namespace ringsec {

inline constexpr unsigned char ANNOTATION_MARK = 0xDB;
// A line break of the modem's message, within the report.
inline constexpr char REPORT_LINE_BREAK = '\xFF';
// Only this much of the end of the phone log is read, however large it is.
inline constexpr std::int64_t REPORT_WINDOW = 256;

struct ReportTail {
  char line[128];            // the report: up to the first byte below 32
  bool annotated;            // the last line carries the mark already
  std::int64_t annotate_at;  // where the annotation goes
};

// Reads the end of the phone log: the last line (at most its last 127
// characters), whether it is annotated, and where the annotation of this
// call goes, right after the report text whatever line end the file has.
ReportTail read_report_tail(platform::DosFile& log);

// Marks the report whose annotation would go at `at` as used, with the
// mark alone written in place over its line end (or its end-of-file mark):
// where there is no room for an annotation there is room for that, so the
// report is still never screened twice. Only a report without either grows
// the file, by the one byte. False, with the file's write error, when even
// that could not be written.
bool mark_report_used(platform::DosFile& log, std::int64_t at);

// Fills report_line from the open phone log, marks the report used at
// once (the annotation goes over the mark at the end of the call) and
// positions the log for the annotation; on an annotated last line the run
// ends, with 1 and nothing written.
void read_report_line();

}  // namespace ringsec
