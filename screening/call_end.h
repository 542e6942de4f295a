// The end of every call from the ANSI probe on: the summary to the mailbox,
// the BBS log and the phone log, the port released, the exit code. It is the
// handler behind run/call_end.h, installed at the start of every run.
#pragma once

#include <cstdint>

#include "platform/dos_file.h"

namespace ringsec {

inline constexpr std::uint8_t MAILBOX_SIGNATURE[2] = {0xFA, 0xCE};
inline constexpr std::size_t MAILBOX_SUMMARY_OFFSET = 3;
inline constexpr std::size_t MAILBOX_MINIMUM_SIZE = 204;

// Makes the work above the end of every call from now on.
void install_call_end_work();

// A write to a log that did not reach the disk, shown on the local screen
// with the path and the system's reason; the log is as it was before it.
void show_log_write_failure(const char* which, const char* path, const platform::DosFile& log);

}  // namespace ringsec
