#include "capture/refuse_call.h"

#include "callerid/report_line.h"
#include "platform/dos_path.h"
#include "platform/posix_mailbox.h"
#include "platform/quiet_platform.h"
#include "platform/system_log.h"
#include "run/run_state.h"
#include "screening/call_end.h"

namespace ringsec::capture {
namespace {

const char ANSWERED[] = "; the call is answered, and ringsec screens it";

// The stages run quietly; the mailbox alone is real, for the records of a
// call that is refused.
class CapturePlatform final : public platform::QuietPlatform {
 public:
  using QuietPlatform::QuietPlatform;
  std::size_t mailbox_size() override { return looked_up().size(); }
  bool mailbox_read(std::size_t offset, void* out, std::size_t size) override {
    return looked_up().read(offset, out, size);
  }
  bool mailbox_write(std::size_t offset, const void* data, std::size_t size) override {
    return looked_up().write(offset, data, size);
  }

 private:
  platform::MailboxFile& looked_up() {
    if (!mailbox_looked_up_) {
      mailbox_looked_up_ = true;
      mailbox_.open(platform::mailbox_place(installation()));
    }
    return mailbox_;
  }
  bool mailbox_looked_up_ = false;
  platform::MailboxFile mailbox_;
};

// What the stages and the records told the sysop alone, since the last
// look: for the system log, with what became of the call.
void take_local_messages(CapturePlatform& machine, const char* then,
                         std::vector<std::string>& problems) {
  for (const platform::QuietPlatform::Event& e :
       machine.events_of(platform::QuietPlatform::Call::SystemLog)) {
    problems.push_back(platform::printable_log_text(e.path) + then);
  }
  machine.clear();
}

// The BBS log as ringsec opens it at start-up: appending, created when
// missing, under the exclusive lock of its sharing mode, taken without
// waiting.
bool open_bbs_log(const platform::Installation& installation, std::vector<std::string>& problems) {
  platform::DosPlace place = platform::locate_dos_path(installation, config.bbs_log_path);
  std::string host = place.host_path();
  platform::OpenResult opened =
      platform::open_place(place, platform::OpenMode::AppendText, platform::Sharing::DenyWrite);
  if (!opened) {
    problems.push_back(host + ": " + platform::open_failure_text(opened.error) + ANSWERED);
    return false;
  }
  bbs_log = std::move(opened.file);
  return true;
}

// The BBS log's record first, in one piece: until it stands nothing is
// written, so a call answered instead is screened and recorded by ringsec
// as if no refusal had been asked for. Once it stands the call is refused
// whatever follows: answered, it would be recorded twice. The report is
// then annotated, or marked as used where even that fails, as at the end
// of every call; ringsec started on it refuses it as already processed.
bool write_records(CapturePlatform& machine, const platform::Installation& installation,
                   const ReportTail& tail, std::unique_ptr<platform::DosFile> log,
                   std::vector<std::string>& problems) {
  call_summary.append(NOT_ANSWERED_TOKEN);
  if (!open_bbs_log(installation, problems)) return false;
  if (!append_to_bbs_log(true)) {
    take_local_messages(machine, ANSWERED, problems);
    return false;
  }
  phone_log = std::move(log);
  phone_log->seek(tail.annotate_at);
  annotate_phone_log();
  post_to_mailbox();
  take_local_messages(machine, "; the call is not answered", problems);
  return true;
}

}  // namespace

RefusalOutcome refuse_or_answer(const platform::Installation& installation,
                                const ConfigRecord& record, const RefuseList& asked,
                                std::unique_ptr<platform::DosFile> log) {
  RefusalOutcome outcome;
  ReportTail tail = read_report_tail(*log);
  CapturePlatform machine(installation.duplicate());
  ReportScreening screening = screen_report_quietly(machine, record, tail.line);
  take_local_messages(machine, ANSWERED, outcome.problems);
  RefusalDecision decision = decide_refusal(asked, screening);
  if (screening.verdict == ReportVerdict::TimeFault ||
      screening.verdict == ReportVerdict::OtherEnd) {
    outcome.problems.push_back(decision.reason + ANSWERED);
  }
  if (decision.refuse) {
    outcome.refused = write_records(machine, installation, tail, std::move(log), outcome.problems);
  }
  // The logs close, and their locks go with them, before the answer.
  bbs_log.reset();
  phone_log.reset();
  platform::install(nullptr);
  return outcome;
}

}  // namespace ringsec::capture
