// What the caller-record stages found, told as they find it, for a tool that
// shows a sysop why a call would go as it does. Each call comes before the
// stage shows or notes the finding, so it is heard even when the stage then
// ends the call.
#pragma once

#include "records/former_users.h"
#include "records/lockout_list.h"
#include "records/user_file.h"

namespace ringsec {

// The stages before the countdown, in the order the run takes them.
enum class ScreeningStage { TimeTemplate, Classification, LockoutList, UserFile, FormerUsers };

class RecordObserver {
 public:
  virtual ~RecordObserver() = default;
  // A stage is about to run; what the summary gains from here to the next
  // stage is that stage's.
  virtual void stage_begins(ScreeningStage stage) { (void)stage; }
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

}  // namespace ringsec
