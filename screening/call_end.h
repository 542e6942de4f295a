// The work of a call's end, as the CallEnded of run/call_end.h asks for
// it: from the ANSI probe on, the summary to the mailbox, the BBS log and
// the phone log, and the port released; before it, nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "run/call_end.h"

namespace ringsec {

inline constexpr std::uint8_t MAILBOX_SIGNATURE[2] = {0xFA, 0xCE};
inline constexpr std::size_t MAILBOX_SUMMARY_OFFSET = 3;
inline constexpr std::size_t MAILBOX_MINIMUM_SIZE = 204;

// Does the work of `end` and returns the exit code. A caller is never let
// on once a termination signal is noted: the call then ends as
// terminated. Nothing in it can end the call again; its waits only return
// early after a signal.
int end_call(const CallEnded& end);

// The records of a call, each written from call_summary as every call's end
// writes them, and each whole or not at all; a failure is shown locally.
//
// The mailbox, where there is one.
void post_to_mailbox();
// The BBS log's record, to bbs_log. `opening_line_end` puts the line end
// that closes the previous record in front of it, for a record written in
// one piece where no start-up wrote that line end. False when nothing was
// written.
bool append_to_bbs_log(bool opening_line_end);
// The report's annotation, over its line end where phone_log stands. When
// it cannot be written the report is still marked as used where at all
// possible; false then.
bool annotate_phone_log();

// A summary as the logs hold it: every control byte a blank, so that the
// one-line-per-call shape of the logs stands whatever the caller sent.
std::string summary_log_text(std::string_view summary);
// The annotation of the phone log for a summary, without the mark and the
// line end: the summary as the logs hold it, less its 12-character stamp
// (the report carries the date and time itself); a summary without a stamp
// (the call ended before the time template) whole.
std::string phone_log_annotation(std::string_view summary);

// A write to a log that did not reach the disk, shown on the local screen
// with the path and the system's reason; the log is as it was before it.
void show_log_write_failure(const char* which, const char* path, const platform::DosFile& log);

}  // namespace ringsec
