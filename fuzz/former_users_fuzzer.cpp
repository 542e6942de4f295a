// Any former-user list: every line cut on its own, then the whole file
// through the stage for a fixed caller.
#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "records/former_users.h"

using namespace ringsec;

namespace {

constexpr char NUMBER[] = "613-555-0123";

void cut_every_line(const fuzz::MemoryFile& list) {
  auto file = list.open_text();
  for (;;) {
    auto line = std::make_unique<char[]>(FORMER_USER_LINE_SIZE);
    platform::LineRead read = file->read_line(line.get(), FORMER_USER_LINE_SIZE);
    former_user_line_selected(line.get(), NUMBER);
    FormerUserFields fields = cut_former_user_line(line.get(), read.length);
    for (const char* text : {fields.user_name, fields.alias, fields.last_call}) {
      fuzz::check_inside(text, line.get(), FORMER_USER_LINE_SIZE, "field inside the line");
    }
    if (read.reached_end) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::MemoryFile list(data, size);
  cut_every_line(list);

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
