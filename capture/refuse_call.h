// --refuse: the call that is ringing, screened from the report just
// appended, is turned away before it is answered where the sysop asked for
// that, and recorded as a call: the report annotated, the BBS log's record,
// the mailbox.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "run/config_layout.h"
#include "screening/refusal.h"

namespace ringsec::capture {

struct RefusalOutcome {
  bool refused = false;               // not to be answered
  std::vector<std::string> problems;  // each a Problem met (capture_main.h)
};

// Screens the last report of `log`, the phone log under the capture's
// lock, with the installation and its `record`, and writes the
// records of a call `asked` names. The phone log's lock is held until the
// records stand, so no ringsec reads the report before it is annotated. A
// fault answers the call: ringsec then screens and records it as any other.
RefusalOutcome refuse_or_answer(const platform::Installation& installation,
                                const ConfigRecord& record, const RefuseList& asked,
                                std::unique_ptr<platform::DosFile> log);

}  // namespace ringsec::capture
