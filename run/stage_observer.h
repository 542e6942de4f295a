// What the stages find, told as they find it, for a tool that shows a sysop
// why a call would go as it does. Each finding is told before the stage
// shows or notes it, so it is heard even when the stage then ends the call.
// The stages tell the observer in force; with none installed, nobody hears.
#pragma once

#include "run/stage_findings.h"

namespace ringsec {

class StageObserver {
 public:
  virtual ~StageObserver() = default;
  // A stage is about to run; what the summary gains from here to the next
  // stage is that stage's.
  virtual void stage_begins(ScreeningStage stage) { (void)stage; }
  // What the time template found in the report.
  virtual void time_template_matched(const TemplateMatch& match) { (void)match; }
  // The search strings' verdict on the report.
  virtual void call_classified(const CallClass& call) { (void)call; }
  // The caller number filled from a report with a number; `complete` when
  // the report reached every one of its digits.
  virtual void caller_number_read(const char* number, bool complete) {
    (void)number;
    (void)complete;
  }
  // The first lockout entry that applies to the caller's number.
  virtual void lockout_entry_applies(const LockoutMatch& match) { (void)match; }
  // A user record whose phone field holds the number. `record_number` is the
  // one the corrupt-file report would give; the name and the alias are null
  // when their field is corrupt.
  virtual void user_record_matches(int record_number, const UserRecordView& view) {
    (void)record_number;
    (void)view;
  }
  // A user record whose phone field has a length byte above its limit: the
  // call is about to end with the corrupt-file report.
  virtual void user_record_corrupt(int record_number, const UserRecordView& view) {
    (void)record_number;
    (void)view;
  }
  // A former-user line that holds the number, its fields cut.
  virtual void former_user_matches(unsigned line_number, const FormerUserFields& fields) {
    (void)line_number;
    (void)fields;
  }
};

// The observer in force from now on; null leaves none.
void install_stage_observer(StageObserver* observer);
// The observer in force, or one that hears nothing.
StageObserver& stage_observer();

}  // namespace ringsec
