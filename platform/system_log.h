// The system log, where a program that runs without a screen of its own
// (started by the answering program) leaves what went wrong.
#pragma once

#include <string>

namespace platform {

// One message at error priority under `ident`, with the process id.
void log_system_error(const char* ident, const std::string& message);

}  // namespace platform
