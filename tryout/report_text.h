// Report lines and other bytes as a sysop types and reads them: byte 255
// and other bytes outside printable ASCII written as \xHH, a backslash as
// two.
#pragma once

#include <optional>
#include <string>

namespace ringsec::tryout {

// `\xHH` (two hex digits) and `\\` become the bytes they stand for; every
// other byte stands for itself. Empty on a backslash that starts neither.
std::optional<std::string> unescape_bytes(const std::string& typed);

// The reverse: printable ASCII as it is, a backslash doubled, every other
// byte as \xHH.
std::string escape_bytes(const std::string& bytes);

// For names and paths: as escape_bytes, but a backslash stays single.
std::string printable(const std::string& bytes);

// In double quotes: escaped bytes; a lockout pattern without the line feed
// it may carry; a path or name.
std::string quoted(const std::string& bytes);
std::string quoted_pattern(std::string pattern);
std::string quoted_path(const std::string& path);
// A DOS path as quoted_path shows it, with the path of this machine it
// leads to beside it, as the platform in force finds it:
// "USERS\USERS.BBS" (/srv/bbs/node1/USERS/USERS.BBS).
std::string quoted_dos_path(const std::string& dos_path);
// Where the DOS path leads on this machine, as the platform in force finds
// it; empty where it cannot tell.
std::string host_path_of(const std::string& dos_path);

// Text the system wrote to the local screen, as plain lines: bells, the
// "\xFE" mark and carriage returns dropped, empty lines left out.
std::string screen_lines(const std::string& console, const char* prefix);

}  // namespace ringsec::tryout
