// What the sysop's tools (ringsec-log, ringsec-lock) share: the values of
// their options, the installation they run on, opened once and its owner
// taken on, and its RINGSEC.CFG.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "run/config_layout.h"

namespace ringsec {

// The value of the option `name` at args[i], from "--name VALUE" (i moves
// past it) or "--name=VALUE"; false where args[i] is not that option.
bool option_value(const std::vector<std::string>& args, std::size_t& i, const char* name,
                  std::string& value);

// Exit codes of a tool whose installation could not be had.
inline constexpr int TOOL_NOT_OPENED = 2;  // the folder, or its RINGSEC.CFG
inline constexpr int TOOL_NOT_BECOME = 1;  // started as root, not its owner

struct ToolInstallation {
  platform::Installation installation;
  int failure = 0;  // 0, or the exit code, the reason told already
};

// The installation that --dir in `args` names, or the current directory,
// opened once; started as root, its owner taken on. A failure is told on
// `err` as "PROGRAM: ..., NOTHING_DONE".
ToolInstallation open_tool_installation(const std::vector<std::string>& args, const char* program,
                                        const char* nothing_done, std::ostream& err);

// The installation's RINGSEC.CFG, or nothing with the reason told on `err`.
std::optional<ConfigRecord> load_tool_configuration(const platform::Installation& installation,
                                                    const char* program, std::ostream& err);

}  // namespace ringsec
