#include "screening/refusal.h"

#include <cstring>

#include "platform/platform.h"
#include "run/call_end.h"
#include "run/run_state.h"
#include "run/stage_observer.h"
#include "screening/screening_run.h"

namespace ringsec {
namespace {

// What the stages find, as they find it.
class ReportFindings final : public StageObserver {
 public:
  void stage_begins(ScreeningStage stage) override { last_stage = stage; }
  void call_classified(const CallClass& found) override { call = found; }
  void lockout_entry_applies(const LockoutMatch& match) override { lockout = match; }

  ScreeningStage last_stage = ScreeningStage::TimeTemplate;
  CallClass call{CallKind::Number, false};
  std::optional<LockoutMatch> lockout;
};

// The stage that ended the call says how.
ReportVerdict verdict_of_end(const ReportFindings& found) {
  switch (found.last_stage) {
    case ScreeningStage::TimeTemplate:
      return ReportVerdict::TimeFault;
    case ScreeningStage::Classification:
      return found.call.kind == CallKind::CallBlock ? ReportVerdict::CallBlock
                                                    : ReportVerdict::NumberError;
    default:  // the lockout list, the last of them
      return ReportVerdict::Locked;
  }
}

// The run state as a call's start-up leaves it once the report is read:
// the configuration, the area code, no port.
void set_up_run(const ConfigRecord& record, const char* report) {
  reset_run_state();
  config = record;
  copy_area_code();
  std::strncpy(report_line, report, sizeof report_line - 1);
  report_line[sizeof report_line - 1] = '\0';
}

std::string reason_of_going_on(const ReportScreening& screening) {
  if (screening.call.kind == CallKind::OutOfArea) return "out of area: no number to look up";
  if (screening.lockout && screening.lockout->warning) return "a lockout entry warns of the number";
  return "no lockout entry applies";
}

}  // namespace

std::optional<RefuseList> parse_refuse_list(std::string_view text) {
  RefuseList list;
  for (;;) {
    std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    if (item == "locked") {
      list.locked = true;
    } else if (item == "blocked") {
      list.blocked = true;
    } else {
      return std::nullopt;
    }
    if (comma == std::string_view::npos) return list;
    text.remove_prefix(comma + 1);
  }
}

std::string refuse_list_text(const RefuseList& list) {
  if (list.locked && list.blocked) return "locked,blocked";
  if (list.locked) return "locked";
  return list.blocked ? "blocked" : "";
}

ReportScreening screen_report_quietly(platform::QuietPlatform& machine, const ConfigRecord& record,
                                      const char* report) {
  platform::install(&machine);
  machine.clear();
  set_up_run(record, report);
  // No end of a call's own: a stage that ends the call ends the quiet
  // platform's process, which comes back here.
  install_call_end(nullptr);
  ReportFindings found;
  install_stage_observer(&found);
  ReportScreening screening;
  try {
    screen_report();
  } catch (const platform::QuietExit&) {
    screening.verdict = verdict_of_end(found);
  }
  install_stage_observer(nullptr);
  screening.call = found.call;
  screening.lockout = found.lockout;
  for (const platform::QuietPlatform::Event& e :
       machine.events_of(platform::QuietPlatform::Call::SystemLog)) {
    screening.local_messages.push_back(e.path);
  }
  return screening;
}

RefusalDecision decide_refusal(const RefuseList& asked, const ReportScreening& screening) {
  RefusalDecision decision;
  decision.fault = !screening.local_messages.empty();
  switch (screening.verdict) {
    case ReportVerdict::Locked:
      decision.refuse = asked.locked;
      decision.reason = "a lockout entry locks the number out";
      break;
    case ReportVerdict::CallBlock:
      decision.refuse = asked.blocked;
      decision.reason = "the caller blocked the number";
      break;
    case ReportVerdict::TimeFault:
      decision.fault = true;
      decision.reason = "the time template holds a bad @ code or is not in the report";
      break;
    case ReportVerdict::NumberError:
      decision.reason = "the number is incomplete";
      break;
    case ReportVerdict::GoesOn:
      decision.reason = reason_of_going_on(screening);
      break;
  }
  return decision;
}

}  // namespace ringsec
