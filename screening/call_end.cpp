#include "screening/call_end.h"

#include <string>

#include "callerid/report_line.h"
#include "platform/escaped_text.h"
#include "platform/platform.h"
#include "run/call_end.h"
#include "run/exit_codes.h"
#include "run/run_state.h"
#include "term/fossil.h"
#include "term/output.h"

namespace ringsec {
namespace {

// The phone log annotation leaves out the time stamp: the report line it
// extends carries the date and time itself.
constexpr std::size_t STAMP_LENGTH = 12;

// "MM/DD HH:MM " (or "??/?? ??:?? "), which the time template's stage puts
// in front of the summary. A call that ended before that stage has none,
// and its annotation is the whole summary, never its tail.
bool begins_with_stamp(std::string_view summary) {
  return summary.size() >= STAMP_LENGTH && summary[2] == '/' && summary[5] == ' ' &&
         summary[8] == ':' && summary[11] == ' ';
}

// A log that could not take the call's summary: the system log keeps it,
// so that no call goes unrecorded.
void keep_in_system_log(const char* what) {
  std::string kept = what + summary_log_text(call_summary.text());
  platform::current().system_log_error(kept.c_str());
}

// A report that could not even be marked: the next run takes it for a new
// one. Said at the console and, for the sysop behind an answering program,
// in the system log.
void show_unmarked_report(const platform::DosFile& log) {
  local_error("\a\xFE ERROR:Couldn't mark the report used in 2nd LOG File! (%s: %s)\n",
              platform::escaped_bytes(config.phone_log_path).c_str(), log.write_error_text());
}

}  // namespace

// A summary carries text from the caller and from the user file; a control
// byte in it must not break the one-line-per-call shape of the logs.
std::string summary_log_text(std::string_view summary) {
  std::string line(summary);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return line;
}

std::string phone_log_annotation(std::string_view summary) {
  return summary_log_text(begins_with_stamp(summary) ? summary.substr(STAMP_LENGTH) : summary);
}

// Characters first and the terminating 0 last, so the resident program
// never sees a summary without its end; the signature and the third byte
// are left alone.
void post_to_mailbox() {
  platform::Platform& p = platform::current();
  if (p.mailbox_size() < MAILBOX_MINIMUM_SIZE) return;
  std::uint8_t signature[2];
  if (!p.mailbox_read(0, signature, sizeof signature)) return;
  if (signature[0] != MAILBOX_SIGNATURE[0] || signature[1] != MAILBOX_SIGNATURE[1]) return;
  const char* text = call_summary.text();
  const std::size_t length = call_summary.length();
  const std::uint8_t end = 0;
  if (p.mailbox_write(MAILBOX_SUMMARY_OFFSET, text, length)) {
    p.mailbox_write(MAILBOX_SUMMARY_OFFSET + length, &end, 1);
  }
}

bool append_to_bbs_log(bool opening_line_end) {
  if (!bbs_log) return false;
  // One write, so that the record is whole or the log keeps its length; a
  // line end that could not be written at start-up goes in front of it.
  std::string record = opening_line_end || bbs_log->write_failed() ? "\n" : "";
  record += summary_log_text(call_summary.text());
  // Type 0 leaves the line open for the next call's opening line end; the
  // other types close it, so records stand apart by an empty line.
  if (config.bbs_type != 0) record += '\n';
  if (bbs_log->write_text(record.c_str())) return true;
  show_log_write_failure("1st", config.bbs_log_path, *bbs_log);
  keep_in_system_log("the call's record, not in the 1st LOG File: ");
  return false;
}

bool annotate_phone_log() {
  if (!phone_log) return false;
  std::string annotation(1, static_cast<char>(ANNOTATION_MARK));
  annotation += phone_log_annotation(std::string_view(call_summary.text(), call_summary.length()));
  annotation += '\n';
  // Written over the report's line end, and over an end-of-file mark after
  // it: what followed the mark no DOS reader sees, so it is not kept.
  if (phone_log->write_text(annotation.c_str())) {
    phone_log->truncate(phone_log->position());
    return true;
  }
  // The write cut short has put back what it overwrote: the mark that the
  // start of the call wrote over the report's line end, so the next call's
  // report still stands on a line of its own. Should that mark be missing
  // (its own write failed), it goes there now, which needs no room, or the
  // next run would screen the next caller as this one.
  show_log_write_failure("2nd", config.phone_log_path, *phone_log);
  keep_in_system_log("the call's summary, not after its report in the 2nd LOG File: ");
  if (!mark_report_used(*phone_log, phone_log->position())) show_unmarked_report(*phone_log);
  return false;
}

void show_log_write_failure(const char* which, const char* path, const platform::DosFile& log) {
  local_error("\a\xFE ERROR:Couldn't write %s LOG File! (%s: %s)\n", which,
              platform::escaped_bytes(path).c_str(), log.write_error_text());
}

namespace {

// A port configured: 2 s for the caller to read the last message, then DTR
// low for half a second, and up again.
void drop_dtr() {
  if (com_port == 0) return;
  platform::Platform& p = platform::current();
  p.wait_ms(2000);
  fossil_set_dtr(false);
  p.wait_ms(500);
  fossil_set_dtr(true);
}

// Every append respects the limit; the summary cannot be longer than 200.
void write_records() {
  post_to_mailbox();
  append_to_bbs_log(false);
  annotate_phone_log();
}

}  // namespace

int end_call(const CallEnded& end) {
  CallEnded::Kind kind = end.kind();
  if (kind == CallEnded::Kind::Exit) return end.exit_code();
  // A hang-up has begun where it was thrown, after the stage's last check;
  // a caller is let on only if no signal is noted even now.
  const bool lets_on = kind == CallEnded::Kind::Finish && end.exit_code() == EXIT_LET_ON;
  if (lets_on && platform::current().termination_noted()) kind = CallEnded::Kind::Terminated;
  int exit_code = end.exit_code();
  switch (kind) {
    case CallEnded::Kind::HangUp:
      drop_dtr();
      break;
    case CallEnded::Kind::LostCarrier:
      // The caller is gone already: no DTR drop, straight to the logs.
      call_summary.append(LOST_CARRIER_TOKEN);
      break;
    case CallEnded::Kind::Terminated:
      call_summary.append(TERMINATED_TOKEN);
      exit_code = EXIT_CALL_ENDED;
      break;
    case CallEnded::Kind::Exit:
    case CallEnded::Kind::Finish:
      break;
  }
  write_records();
  platform::current().wait_ms(1000);
  fossil_deinitialise();
  return exit_code;
}

}  // namespace ringsec
