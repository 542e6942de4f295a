// The program entry: title, then the screening run, the setup screen or the
// usage line. Never returns: it ends the process with their exit code.
#pragma once

namespace ringsec {

inline constexpr const char* PROGRAM_TITLE = "RINGSENTINEL V2.52";
// The maker's credit: 41 columns, as the banner frames it.
inline constexpr const char* MAKER_CREDIT = "Linux edition, for BBS sysops everywhere!";

// "SETUP" in any case: the setup screen, not a call.
bool is_setup_argument(const char* argument);

[[noreturn]] void program_main(int argc, char** argv);

}  // namespace ringsec
