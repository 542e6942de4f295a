// The system log, where a program that runs without a screen of its own
// (started by the answering program) leaves what went wrong, and what it
// did to the machine.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class SystemLogLevel { Error, Warning, Notice };

// One message under `ident`, with the process id, at the daemon facility.
// The text is made printable first (printable_log_text) and is never a
// format. A log that takes nothing for a second drops the message rather
// than hold the program.
void log_system(const char* ident, SystemLogLevel level, const std::string& message);
// The same at error priority.
void log_system_error(const char* ident, const std::string& message);

// A message as the console shows it, made fit for the system log: the
// bells, line ends and "\xFE" marks in front of it dropped, every other
// control byte a blank, blanks run together, and each byte from 7Fh up
// written as \xHH, so that neither code page 437 nor a byte of a path can
// garble the log.
std::string printable_log_text(std::string_view text);

}  // namespace platform
