/*
 * Runs the lockout and user file stages for one number against the real installation's files, then
 * words what they found for the sysop. The stages work on global run state, so a screening first
 * installs a quiet platform, resets that state and fills in the configuration and the number. An
 * observer gathers matches while the stages run, and a thrown CallEnded becomes a refusal. The
 * text function works from the filled NextCall alone and runs nothing again.
 */
#include "locking/next_call.h"

#include <cstring>

#include "platform/quiet_platform.h"
#include "platform/system_log.h"
#include "records/lockout_list.h"
#include "records/user_file_layout.h"
#include "run/call_end.h"
#include "run/caller_number.h"
#include "run/run_state.h"
#include "run/stage_observer.h"
#include "screening/call_records.h"
#include "screening/screening_run.h"

namespace ringsec::locking {
namespace {

// What the stages find, copied out of their buffers.
class Findings : public StageObserver {
 public:
  void lockout_entry_applies(const LockoutMatch& match) override { lockout = match; }
  void user_record_matches(int, const UserRecordView& view) override {
    std::string name = view.user_name != nullptr ? view.user_name : "(corrupt)";
    // The alias is added only where it differs from the name, so a record with the same text in
    // both is listed once.
    if (view.alias != nullptr && std::strcmp(view.alias, name.c_str()) != 0) {
      name += " (" + std::string(view.alias) + ")";
    }
    accounts.push_back(name);
  }
  void former_user_matches(unsigned, const FormerUserFields& fields) override {
    former_users.emplace_back(fields.user_name);
  }

  std::optional<LockoutMatch> lockout;
  std::vector<std::string> accounts;
  std::vector<std::string> former_users;
};

// The cases run from no entry, through an entry without a message file, to one whose file is found
// or missing. For a missing file, a lock falls back to the built-in refusal while a warning shows
// nothing.
std::string lockout_text(const NextCall& next) {
  if (!next.lockout) return "no entry of RINGSEC.DAT applies";
  const LockoutMatch& m = *next.lockout;
  std::string text = "RINGSEC.DAT line " + std::to_string(m.line_number) +
                     (m.continuation ? " after byte " + std::to_string(m.offset) : "") +
                     " applies: " + (m.warning ? "warning " : "lock ") + shown_quoted(m.code);
  if (next.message_file.empty()) return text + ", no message file";
  text += ", message file " + shown_path(next.message_file);
  if (next.message_file_found) return text + " shown";
  if (m.warning) return text + " not found: nothing shown, the summary notes (File Not Found!)";
  return text + " not found: the built-in refusal is shown" +
         (m.code.empty() ? "" : ", the summary notes (File Not Found!)");
}

// Former users are named only when no account holds the number.
std::string records_text(const NextCall& next) {
  if (!next.accounts.empty()) {
    std::string text = "user file: ";
    for (std::size_t i = 0; i < next.accounts.size(); ++i) {
      text += (i ? ", " : "") + shown_text(next.accounts[i]);
    }
    return text;
  }
  std::string text = "user file: no record holds the number: a new caller";
  for (const std::string& former : next.former_users) text += ", former user " + shown_text(former);
  return text;
}

}  // namespace

// Installs process-wide pointers to its own locals and overwrites the global run state, so it must
// not run during another screening.
NextCall screen_next_call(const platform::Installation& installation, const ConfigRecord& record,
                          const std::string& number) {
  NextCall next;
  next.number = number;
  platform::QuietPlatform machine(installation.duplicate());
  platform::install(&machine);
  reset_run_state();
  config = record;
  // strncpy writes no terminator when the number fills the whole length, so the next line sets it.
  std::strncpy(caller_number, number.c_str(), CALLER_NUMBER_LENGTH);
  caller_number[CALLER_NUMBER_LENGTH] = '\0';
  select_user_file_layout();
  Findings found;
  install_stage_observer(&found);
  try {
    // If this throws, screen_records is skipped and the account lists stay empty.
    check_lockout_list();
    screen_records();
  } catch (const CallEnded& ended) {
    next.refused = true;
    next.why = ended.reason();
  }
  // The observer is a local object, so it is uninstalled before the function returns.
  install_stage_observer(nullptr);
  next.lockout = found.lockout;
  next.accounts = found.accounts;
  next.former_users = found.former_users;
  next.summary = call_summary.text();
  // A warning without a code has no message file, but a lock without one still gets a path.
  if (next.lockout && !(next.lockout->warning && next.lockout->code.empty())) {
    char path[MESSAGE_FILE_PATH_SIZE];
    form_message_file_path(path, config.text_dir, sizeof config.text_dir,
                           next.lockout->code.c_str());
    next.message_file = path;
    // Only whether the open succeeds is kept.
    next.message_file_found = static_cast<bool>(
        machine.open_file(path, platform::OpenMode::ReadText, platform::Sharing::DenyNone));
  }
  for (const platform::QuietPlatform::Event& e :
       machine.events_of(platform::QuietPlatform::Call::SystemLog)) {
    next.local_messages.push_back(e.path);
  }
  platform::install(nullptr);
  return next;
}

std::string next_call_text(const NextCall& next) {
  std::string text = "the next call from " + shown_text(next.number) + ":\n";
  for (const std::string& message : next.local_messages) {
    // As the system log has it: the bell, line ends and the error mark of
    // the console's text left out, other bytes escaped.
    text += "  ringsec would say: " + platform::printable_log_text(message) + "\n";
  }
  text += "  lockout list: " + lockout_text(next) + "\n";
  // A refused call gets no user file line, since the records may not have been screened.
  if (next.refused) {
    text += "  result: refused (" + shown_text(next.why) + "): ringsec hangs up and exits 1";
    if (next.lockout && !next.lockout->warning) {
      text += "; behind mgetty with ringsec-capture --refuse=locked the call is never answered";
    }
    text += "\n";
  } else {
    text += "  " + records_text(next) + "\n";
    text += "  result: the countdown follows: the caller is let on with ENTER\n";
  }
  text += "  summary after the number: " + shown_text(next.summary) + "\n";
  return text;
}

// Dashes stay as the template has them, and pattern characters past the number's length are
// ignored. For example, "613-5?" gives 613-500-0000.
std::string example_number(const std::string& pattern) {
  std::string number = UNKNOWN_CALLER_NUMBER;
  for (std::size_t i = 0; i < number.size(); ++i) {
    if (caller_number_dash_at(i)) continue;
    number[i] = i < pattern.size() && pattern[i] != '?' ? pattern[i] : '0';
  }
  return number;
}

}  // namespace ringsec::locking
