// Turning a call away before the phone is answered. The answering program
// asks its capture step, which has just appended the call's report, whether
// to answer; the stages that decide from the report and the lockout list
// alone tell it, run as a call runs them on the quiet platform, and the
// sysop says which of their refusals are to ring out unanswered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/quiet_platform.h"
#include "run/call_end.h"
#include "run/config_layout.h"
#include "run/stage_findings.h"
#include "run/stage_observer.h"

namespace ringsec {

// The token after the summary of a call that was never answered.
inline constexpr const char* NOT_ANSWERED_TOKEN = " *NOT ANSWERED*";

// The refusals that are made before the phone is answered.
struct RefuseList {
  bool locked = false;   // a lockout entry locks the number out
  bool blocked = false;  // the caller blocked the number
};

// "locked", "blocked", or both joined by a comma; nothing else.
std::optional<RefuseList> parse_refuse_list(std::string_view text);
// The list as parse_refuse_list reads it: "locked,blocked", "locked", ...
std::string refuse_list_text(const RefuseList& list);

// Where those stages left the call.
enum class ReportVerdict {
  GoesOn,       // on to the user file, or the countdown of an out-of-area call
  TimeFault,    // the time template holds a bad code or is not in the report
  CallBlock,    // the caller blocked the number
  NumberError,  // the number is incomplete
  Locked,       // a lockout entry locks the number out
  OtherEnd,     // ended in another way, which none of them makes
};

struct ReportScreening {
  ReportVerdict verdict = ReportVerdict::GoesOn;
  CallClass call{CallKind::Number, false};  // as classified, when it was
  std::optional<LockoutMatch> lockout;      // the entry that applies
  // What the stages told the sysop alone (a lockout list that cannot be
  // read), as the system log would have each.
  std::vector<std::string> local_messages;
  // How they ended the call, when they did.
  std::optional<CallEnded> end;
};

// What those stages find, as they find it.
class ReportFindings : public StageObserver {
 public:
  void time_template_matched(const TemplateMatch& match) override { time_match = match; }
  void call_classified(const CallClass& found) override { call = found; }
  void caller_number_read(const char*, bool complete) override { number_complete = complete; }
  void lockout_entry_applies(const LockoutMatch& match) override { lockout = match; }

  // What the stages left, `end` being how they ended the call, if they
  // did, with what `machine` was given for the system log since it was
  // last cleared.
  ReportScreening screening(const std::optional<CallEnded>& end,
                            const platform::QuietPlatform& machine) const;

  TemplateMatch time_match;
  CallClass call{CallKind::Number, false};  // heard whenever the stage is reached
  bool number_complete = true;
  std::optional<LockoutMatch> lockout;
};

// Runs the time template, the classification and the lockout list on
// `report`, with the run state set up as a call's start-up sets it from
// `record`, on `machine`, which it installs. Leaves call_summary as the
// stages left it: the summary of the call at its refusal, when it is one.
ReportScreening screen_report_quietly(platform::QuietPlatform& machine, const ConfigRecord& record,
                                      const char* report);

struct RefusalDecision {
  bool refuse = false;
  // Answered because something went wrong: the sysop must hear of it.
  bool fault = false;
  // Why, in a few words for the sysop.
  std::string reason;
};

// Refused are the calls the list names, and nothing else: a fault never
// turns a call away, and ringsec still screens every call that is
// answered.
RefusalDecision decide_refusal(const RefuseList& asked, const ReportScreening& screening);

}  // namespace ringsec
