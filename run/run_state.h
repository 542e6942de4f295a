// The state of one run. It is global and lives from start to exit; each
// item names the stages that may write it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dos_file.h"
#include "run/call_summary.h"
#include "run/caller_number.h"
#include "run/config_layout.h"

namespace ringsec {

inline constexpr std::size_t REPORT_LINE_SIZE = 128;

// Loaded at start-up (run or setup, or the quiet screening of a report);
// only the setup screen changes it.
extern ConfigRecord config;
// Written by the time template (replaces it) and every later stage; the
// work of the call's end appends " *LOST CD*" and " *TERMINATED*", a call
// turned away before it is answered " *NOT ANSWERED*".
extern CallSummary call_summary;
// AAA-EEE-NNNN (caller_number.h). Area code at start-up, then the
// report's digits.
extern char caller_number[CALLER_NUMBER_LENGTH + 1];
// The caller-ID report: the phone log's last line, at most 127 characters
// (the report screened, for a quiet screening).
extern char report_line[REPORT_LINE_SIZE];
// The two logs, open from start-up until the process ends (for a call
// turned away before it is answered, while its records are written).
extern std::unique_ptr<platform::DosFile> bbs_log;
extern std::unique_ptr<platform::DosFile> phone_log;
// 0 = LOCAL, 1 to 4 = COM1 to COM4; set from the configuration at start-up.
extern std::uint8_t com_port;
// The local screen shows colour; set at start-up.
extern bool colour_echo;
// The caller's terminal answered the ANSI probe; set by the probe.
extern bool ansi_enabled;
// Set for an out-of-area call and by the stages that end a call on an error.
extern bool error_flag;
// Seconds the caller has to press ENTER: raised by the lockout list,
// counted down by the countdown. Never wraps past 255.
extern std::uint8_t entry_countdown;
// A user record matched the caller's number; set by the user-file search.
extern bool account_found;

// Step 1 of every start: the per-run state at its start values.
void reset_run_state();

// entry_countdown raised by `seconds`, saturating at 255.
void raise_entry_countdown(unsigned seconds);

}  // namespace ringsec
