// What the checks of an installation share: where a finding stands, the
// report that lists findings and notes, what a caller number can hold, and
// what every list file is checked for.
#pragma once

#include <cstddef>
#include <ostream>
#include <set>
#include <string>

#include "platform/dos_file.h"
#include "platform/fault.h"
#include "records/list_reader.h"
#include "records/lockout_coverage.h"

namespace ringsec::tryout {

// A line of a list, or the piece of it after `offset` bytes; named only
// when something is reported there.
struct Place {
  const char* file;
  unsigned line;
  std::size_t offset = 0;
  // A piece of a line read after its first 127 bytes is named by the byte
  // it starts after.
  std::string text() const {
    return std::string(file) + ":" + std::to_string(line) +
           (offset > 0 ? " after byte " + std::to_string(offset) : "");
  }
};

class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  // A line of a file: the first time the file is named, where it is on
  // this machine goes before it.
  void finding(const Place& where, const std::string& what) {
    introduce(where.file);
    finding(where.text(), what);
  }
  void note(const Place& where, const std::string& what) {
    introduce(where.file);
    note(where.text(), what);
  }
  void finding(const std::string& where, const std::string& what) {
    out_ << where << ": " << what << "\n";
    ++findings_;
  }
  void note(const std::string& where, const std::string& what) {
    out_ << where << ": note: " << what << "\n";
  }
  int findings() const { return findings_; }

 private:
  void introduce(const std::string& file);

  std::ostream& out_;
  int findings_ = 0;
  std::set<std::string> introduced_;
};

// Why a file of the check could not be opened, as the sysop reads it: "not
// found" for a name that is not there, "cannot be opened (why)" otherwise.
inline std::string unopened_text(const platform::Fault& fault) {
  if (fault.kind == platform::FaultKind::NotFound) return "not found";
  return std::string("cannot be opened (") + platform::open_failure_text(fault) + ")";
}

// Every character of `text` one a caller number can hold, and as many.
bool can_be_caller_number(const char* text);

// Tells of each line of a list longer than 127 bytes, once, at the piece
// that reads the rest of it; `rest_is` says what the list makes of that
// rest ("an entry of its own").
class LongLines {
 public:
  LongLines(const char* file, const char* rest_is) : file_(file), rest_is_(rest_is) {}
  // Takes the piece `reader` read last, `piece` its bytes. True for the
  // line feed alone of a line of exactly 127 bytes, which is passed over.
  bool passed_over(const ListReader& reader, const char* piece, Report& report);
  // At the end of the list.
  void end(const ListReader& reader, Report& report);

 private:
  void tell(const ListReader& reader, Report& report);

  const char* file_;
  const char* rest_is_;
  bool pending_ = false;  // the last piece was 127 bytes, no line feed
};

// The first Ctrl-Z of a list ends it for every reader; what follows it is
// never read. Names the line it stands on when anything but line ends or
// more Ctrl-Z bytes comes after it.
void check_ctrl_z(const char* list, Report& report);

}  // namespace ringsec::tryout
