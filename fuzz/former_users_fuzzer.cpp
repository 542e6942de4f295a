// Any former-user list: every line cut on its own, the scan that passes
// lines over against a read of every piece, then the whole file through
// the stage for a fixed caller.
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "records/former_users.h"

using namespace ringsec;

namespace {

constexpr char NUMBER[] = "613-555-0123";

using Selected = std::vector<std::pair<unsigned, std::string>>;

// Every piece cut on its own; the pieces that hold `number`, with their
// line numbers.
Selected cut_every_line(const fuzz::MemoryFile& list, const char* number) {
  auto file = list.open_text();
  Selected selected;
  unsigned line_number = 0;
  bool at_line_start = true;
  for (;;) {
    auto line = std::make_unique<char[]>(FORMER_USER_LINE_SIZE);
    platform::LineRead read = file->read_line(line.get(), FORMER_USER_LINE_SIZE);
    // A last line without a line feed is cut, but not examined.
    if (!read.reached_end) {
      if (at_line_start) ++line_number;
      at_line_start = read.length > 0 && line[read.length - 1] == '\n';
      if (former_user_line_selected(line.get(), number)) {
        selected.emplace_back(line_number, std::string(line.get(), read.length));
      }
    }
    FormerUserFields fields = cut_former_user_line(line.get(), read.length);
    for (const char* text : {fields.user_name, fields.alias, fields.last_call}) {
      fuzz::check_inside(text, line.get(), FORMER_USER_LINE_SIZE, "field inside the line");
    }
    if (read.reached_end) return selected;
  }
}

Selected scanned(const fuzz::MemoryFile& list, const char* number) {
  auto file = list.open_text();
  FormerUserScan scan(*file, number);
  Selected selected;
  platform::LineView piece;
  while (scan.next(piece))
    selected.emplace_back(scan.line_number(), std::string(piece.data, piece.length));
  return selected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::MemoryFile list(data, size);
  for (const char* number : {NUMBER, "555", "3\n"}) {
    fuzz::check(scanned(list, number) == cut_every_line(list, number),
                "the scan selects the pieces a read of every piece selects");
  }

  static const bool drive_c = [] {
    fuzz::write_install_file_at("drive_c/RA/DBASE.OLD", nullptr, 0);
    mkdir((fuzz::install_dir() + "/dosdevices").c_str(), 0700);
    return symlink("../drive_c", (fuzz::install_dir() + "/dosdevices/c:").c_str()) == 0;
  }();
  fuzz::check(drive_c, "drive C mapped");
  fuzz::Run run;
  fuzz::write_install_file("drive_c/RA/DBASE.OLD", data, size);
  std::strcpy(caller_number, NUMBER);
  run.until_exit([] { search_former_users(); });
  fuzz::check(call_summary.length() <= CallSummary::CAPACITY, "summary bounded");
  return 0;
}
