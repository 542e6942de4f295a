// Any RINGSEC.DAT: every line cut and matched on its own, then the whole
// file through the stage for a fixed caller.
#include "fuzz/fuzz_support.h"
#include "records/lockout_list.h"

using namespace ringsec;

namespace {

constexpr char NUMBER[] = "613-555-0123";

void cut_every_line(const fuzz::MemoryFile& list) {
  auto file = list.open_text();
  for (;;) {
    auto line = std::make_unique<char[]>(LOCKOUT_LINE_SIZE);
    platform::LineRead read = file->read_line(line.get(), LOCKOUT_LINE_SIZE);
    LockoutEntry entry = cut_lockout_line(line.get(), read.length);
    if (entry.is_entry) {
      fuzz::check_inside(entry.code, line.get(), LOCKOUT_LINE_SIZE, "code inside the line");
      fuzz::check_inside(entry.pattern, line.get(), LOCKOUT_LINE_SIZE, "pattern inside the line");
      wildcard_match(fuzz::exact(NUMBER).get(), fuzz::exact(entry.pattern).get());
      fuzz::check(wildcard_match(entry.pattern, entry.pattern), "a pattern matches itself");
    }
    if (read.reached_end) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::MemoryFile list(data, size);
  cut_every_line(list);

  static const bool message_files = [] {
    const char lines[] = "YOU HAVE BEEN WARNED\r\nSECOND LINE\r\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lines);
    fuzz::write_install_file_at("TEXT/CALL.CID", bytes, sizeof lines - 1);
    fuzz::write_install_file_at("TEXT/CALLBAD.CID", bytes, sizeof lines - 1);
    return true;
  }();
  (void)message_files;
  fuzz::Run run;
  fuzz::write_install_file("RINGSEC.DAT", data, size);
  std::strcpy(config.text_dir, "TEXT");
  std::strcpy(caller_number, NUMBER);
  run.until_exit([] { check_lockout_list(); });
  fuzz::check(call_summary.length() <= CallSummary::CAPACITY, "summary bounded");
  return 0;
}
