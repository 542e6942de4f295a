// What the next call from a number will get: the stages that look a
// number up (the lockout list, the user file, the former users) run as a
// call runs them, on the quiet platform, which reads the installation's
// files and acts on nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "run/config_layout.h"
#include "run/stage_findings.h"

namespace ringsec::locking {

struct NextCall {
  std::string number;
  std::optional<LockoutMatch> lockout;  // the entry that applies
  std::string message_file;             // the entry's, where it shows one
  bool message_file_found = false;
  std::vector<std::string> accounts;  // "NAME (ALIAS)" of each user record
  std::vector<std::string> former_users;
  bool refused = false;
  std::string why;      // how the stages ended the call, when they did
  std::string summary;  // what the stages append to the summary
  // What the stages told the sysop alone (a list that cannot be read).
  std::vector<std::string> local_messages;
};

// Screens `number` (AAA-EEE-NNNN) with the configuration `record` in the
// installation.
NextCall screen_next_call(const platform::Installation& installation, const ConfigRecord& record,
                          const std::string& number);

// The result in lines for the sysop, each ending in a line feed.
std::string next_call_text(const NextCall& next);

// A number that a pattern matches, for a pattern that is no whole number:
// its "?" and the positions after it as 0.
std::string example_number(const std::string& pattern);

}  // namespace ringsec::locking
