/*
 * Screens a caller-ID report quietly and decides from the result whether to refuse the call.
 * screen_report_quietly() runs the screening on a quiet platform while a ReportFindings observer
 * gathers what the stages find, and catches the CallEnded that may stop it. The findings and that
 * end become a ReportScreening, which decide_refusal() weighs against the kinds of call the
 * RefuseList asks to refuse. Screening overwrites the global run state and replaces the installed
 * platform and observer.
 */
#include "screening/refusal.h"

#include <cstring>

#include "platform/platform.h"
#include "run/run_state.h"
#include "screening/screening_run.h"

namespace ringsec {
namespace {

// What found the call's end, in the order the stages run: each of them
// ends it on what it finds, and on nothing else.
ReportVerdict verdict_of_end(const ReportFindings& found) {
  // The first match wins, so a blocked call is CallBlock whatever its number holds. A lockout
  // entry that only warns does not count as Locked; an end after it falls through to OtherEnd.
  if (found.time_match.outcome != TemplateMatch::Matched) return ReportVerdict::TimeFault;
  if (found.call.kind == CallKind::CallBlock) return ReportVerdict::CallBlock;
  if (!found.number_complete) return ReportVerdict::NumberError;
  if (found.lockout && !found.lockout->warning) return ReportVerdict::Locked;
  return ReportVerdict::OtherEnd;
}

// The run state as a call's start-up leaves it once the report is read:
// the configuration, the area code, no port.
void set_up_run(const ConfigRecord& record, const char* report) {
  // The reset zeroes config and restores the unknown caller number, so the record and area code
  // must go in after it; `record` must not be the global config itself.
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
      // Items must match exactly, in lower case and without spaces. Empty text fails, and so does
      // "locked,", whose comma leaves an empty last item; a repeated item is harmless.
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

ReportScreening ReportFindings::screening(const std::optional<CallEnded>& end,
                                          const platform::QuietPlatform& machine) const {
  ReportScreening screening;
  if (end) screening.verdict = verdict_of_end(*this);
  screening.call = call;
  screening.lockout = lockout;
  for (const platform::QuietPlatform::Event& e :
       machine.events_of(platform::QuietPlatform::Call::SystemLog)) {
    screening.local_messages.push_back(e.path);
  }
  screening.end = end;
  return screening;
}

ReportScreening screen_report_quietly(platform::QuietPlatform& machine, const ConfigRecord& record,
                                      const char* report) {
  platform::install(&machine);
  // Cleared first, so that the events collected afterwards belong to this report alone.
  machine.clear();
  set_up_run(record, report);
  ReportFindings found;
  install_stage_observer(&found);
  std::optional<CallEnded> end;
  try {
    screen_report();
  } catch (const CallEnded& ended) {
    end = ended;
  }
  // `found` is a local object, so it must stop being the observer before this function returns.
  install_stage_observer(nullptr);
  return found.screening(end, machine);
}

RefusalDecision decide_refusal(const RefuseList& asked, const ReportScreening& screening) {
  RefusalDecision decision;
  // Fault and refusal are independent: a locked number with a logged message can set both.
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
    case ReportVerdict::OtherEnd:
      decision.fault = true;
      // OtherEnd is given only when an end was caught, so `end` holds a value here.
      decision.reason = screening.end->reason();
      break;
  }
  return decision;
}

}  // namespace ringsec
