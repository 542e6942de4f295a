// Text from outside (a caller-ID field, an environment value, a file's
// bytes, a path, an argument) as a message quotes it: no byte of it may
// act on the terminal or the log that shows the message.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class Backslash {
  AsIs,     // for names and paths, DOS paths among them
  Doubled,  // so that the text can be typed back byte for byte
};

// Printable ASCII as it is; every other byte (the control bytes, DEL, the
// C1 bytes 80h to 9Fh and every other byte from 7Fh up, each byte of a
// UTF-8 sequence among them) as \xHH, in capitals.
std::string escaped_bytes(std::string_view bytes, Backslash backslash = Backslash::AsIs);

// One byte of that, appended to `out`.
void append_escaped_byte(std::string& out, unsigned char byte);

// A name read from a file (a user's name, alias or last call) made fit for
// the caller's screen in place: each control byte and DEL becomes a blank,
// as the logs write them, so that no record steers the terminal that shows
// it. The length stays, and so do the columns of a line; code page 437
// letters stay too.
void blank_control_bytes(char* text);

}  // namespace platform
