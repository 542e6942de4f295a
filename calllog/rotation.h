// The one change ringsec-log makes to a file: after logrotate has copied a
// log of the installation ("copy"), what the copy holds is cut from the
// log under the lock that ringsec and ringsec-capture take to write it, so
// that no call is lost or kept twice, and the phone log keeps its last
// report where the next call's ringsec reads it.
#pragma once

#include <ostream>
#include <string>

#include "config/config_record.h"
#include "platform/dos_path.h"

namespace ringsec::calllog {

// How long a call that holds the log is waited for: a call's end writes
// its records within minutes.
inline constexpr unsigned ROTATION_WAIT_MS = 300000;

// `rotated` is the path logrotate rotated (its postrotate script's first
// argument), which must be the installation's BBS log or phone log; its
// copy is that path with ".1" after it. What was done goes to `out`, what
// went wrong to `err`. LOG_DONE, LOG_UNREAD (nothing cut: the log and the
// copy hold some calls twice, none lost), or LOG_USAGE for a path that is
// neither log.
int cut_rotated_log(const platform::Installation& installation, const ConfigRecord& config,
                    const std::string& rotated, unsigned wait_ms, std::ostream& out,
                    std::ostream& err);

}  // namespace ringsec::calllog
