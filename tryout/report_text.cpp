/*
 * Turns bytes into text that can be shown on a terminal, and typed text back into bytes. Two
 * escaped forms are kept apart: escape_bytes doubles backslashes, so unescape_bytes can read its
 * output back, while printable leaves them single for DOS paths and cannot be reversed. The
 * quoting functions build on one or the other, and the path lookup asks the platform in force at
 * the moment of the call.
 */
#include "tryout/report_text.h"

#include "platform/escaped_text.h"
#include "platform/quiet_platform.h"

namespace ringsec::tryout {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Built by appending: g++ 12 misreads "literal" + std::string&& as an
// overlapping copy (-Wrestrict) once inlined.
std::string in_quotes(const std::string& text) {
  std::string out(1, '"');
  out += text;
  out += '"';
  return out;
}

}  // namespace

std::optional<std::string> unescape_bytes(const std::string& typed) {
  std::string out;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] != '\\') {
      out += typed[i];
      continue;
    }
    if (i + 1 < typed.size() && typed[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    // Both digits must be there: "\x4" at the end of the text falls through to the refusal below.
    if (i + 3 < typed.size() && (typed[i + 1] == 'x' || typed[i + 1] == 'X')) {
      int high = hex_value(typed[i + 2]);
      int low = hex_value(typed[i + 3]);
      if (high >= 0 && low >= 0) {
        // "\xfF" gives 15 * 16 + 15 = 255; skipping 3 here and 1 in the loop passes all four
        // characters.
        out += static_cast<char>(high * 16 + low);
        i += 3;
        continue;
      }
    }
    return std::nullopt;
  }
  return out;
}

std::string escape_bytes(const std::string& bytes) {
  return platform::escaped_bytes(bytes, platform::Backslash::Doubled);
}

std::string printable(const std::string& bytes) {
  return platform::escaped_bytes(bytes);
}

std::string screen_lines(const std::string& console, const char* prefix) {
  std::string out;
  std::string line;
  auto flush = [&] {
    // Leading spaces go, so a line of spaces alone counts as empty.
    std::size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos) out += prefix + printable(line.substr(start)) + "\n";
    line.clear();
  };
  for (char c : console) {
    if (c == '\n') {
      flush();
    } else if (c != '\a' && c != '\r' && c != '\xFE') {
      line += c;
    }
  }
  // The last line may lack a line feed and would otherwise be lost.
  flush();
  return out;
}

std::string quoted(const std::string& bytes) {
  return in_quotes(escape_bytes(bytes));
}

std::string quoted_pattern(std::string pattern) {
  if (!pattern.empty() && pattern.back() == '\n') pattern.pop_back();
  // Only the first 12 characters are compared with a number: what follows
  // is the sysop's note.
  constexpr std::size_t COMPARED = 12;
  // A pattern of 13 characters is shown as its first 12 and a note of one.
  if (pattern.size() <= COMPARED) return quoted(pattern);
  return quoted(pattern.substr(0, COMPARED)) + ", note " + quoted(pattern.substr(COMPARED));
}

std::string quoted_path(const std::string& path) {
  return in_quotes(printable(path));
}

std::string host_path_of(const std::string& dos_path) {
  // Null when the platform in force is not a quiet one; the answer is then empty.
  const auto* quiet = dynamic_cast<const platform::QuietPlatform*>(&platform::current());
  return quiet != nullptr ? quiet->host_path_of(dos_path.c_str()) : std::string();
}

std::string quoted_dos_path(const std::string& dos_path) {
  std::string shown = quoted_path(dos_path);
  std::string host = host_path_of(dos_path);
  return host.empty() ? shown + " (on a drive that dosdevices/ does not map)"
                      : shown + " (" + printable(host) + ")";
}

}  // namespace ringsec::tryout
