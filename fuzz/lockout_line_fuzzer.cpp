// Any RINGSEC.DAT: every line cut and matched on its own, the search that
// passes lines over against the first entry a read of every line finds,
// then the whole file through the stage for a fixed caller.
#include "fuzz/fuzz_support.h"
#include "records/lockout_list.h"

using namespace ringsec;

namespace {

constexpr char NUMBER[] = "613-555-0123";

void cut_every_line(const fuzz::MemoryFile& list) {
  auto file = list.open_text();
  for (;;) {
    // A fresh heap block for each line lets the address sanitizer catch an access past its end,
    // and keeps text of the line before from standing in for missing text.
    auto line = std::make_unique<char[]>(LOCKOUT_LINE_SIZE);
    platform::LineRead read = file->read_line(line.get(), LOCKOUT_LINE_SIZE);
    LockoutEntry entry = cut_lockout_line(line.get(), read.length);
    if (entry.is_entry) {
      fuzz::check_inside(entry.code, line.get(), LOCKOUT_LINE_SIZE, "code inside the line");
      fuzz::check_inside(entry.pattern, line.get(), LOCKOUT_LINE_SIZE, "pattern inside the line");
      // The result is dropped, since a pattern from the input may match or not; the call is made
      // for its reads, and the exact heap copies expose one that goes past a terminator.
      wildcard_match(fuzz::exact(NUMBER).get(), fuzz::exact(entry.pattern).get());
      fuzz::check(wildcard_match(entry.pattern, entry.pattern), "a pattern matches itself");
    }
    // Tested after the cut, so the final read is cut as well, whether it holds a line without a
    // line feed or nothing at all.
    if (read.reached_end) return;
  }
}

// The first entry that applies to `number`, read line by line, cut and
// matched as the list's rules say.
LockoutMatch first_entry_read_line_by_line(const fuzz::MemoryFile& list, const char* number) {
  auto file = list.open_text();
  LockoutListReader reader(*file);
  char line[LOCKOUT_LINE_SIZE];
  LockoutEntry entry;
  // Stops at the first entry that matches, so where two patterns fit the number, the earlier line
  // is the expected one.
  while (reader.next(line, entry)) {
    if (!entry.is_entry || !wildcard_match(number, entry.pattern)) continue;
    return {true,          reader.line_number(), reader.continuation(), reader.offset(),
            entry.warning, entry.code,           entry.pattern};
  }
  // With no match the default values are expected, and check_search compares the other fields even
  // then, not just the found flag.
  return {};
}

void check_search(const fuzz::MemoryFile& list, const char* number) {
  LockoutMatch expected = first_entry_read_line_by_line(list, number);
  auto file = list.open_text();
  LockoutMatch found = find_lockout_entry(*file, number);
  fuzz::check(found.found == expected.found && found.line_number == expected.line_number &&
                  found.continuation == expected.continuation && found.offset == expected.offset &&
                  found.warning == expected.warning && found.code == expected.code &&
                  found.pattern == expected.pattern,
              "the search finds the entry a read of every line finds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::MemoryFile list(data, size);
  cut_every_line(list);
  for (const char* number : {NUMBER, "613-555-01 3", "", "?"}) check_search(list, number);

  static const bool message_files = [] {
    const char lines[] = "YOU HAVE BEEN WARNED\r\nSECOND LINE\r\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lines);
    // The size less one leaves the string's terminating NUL out of the file.
    fuzz::write_install_file_at("TEXT/CALL.CID", bytes, sizeof lines - 1);
    fuzz::write_install_file_at("TEXT/CALLBAD.CID", bytes, sizeof lines - 1);
    return true;
  }();
  (void)message_files;
  // Built before the configuration and the caller number are filled in, because its constructor
  // resets the run state.
  fuzz::Run run;
  fuzz::write_install_file("RINGSEC.DAT", data, size);
  std::strcpy(config.text_dir, "TEXT");
  std::strcpy(caller_number, NUMBER);
  run.until_exit([] { check_lockout_list(); });
  fuzz::check(call_summary.length() <= CallSummary::CAPACITY, "summary bounded");
  return 0;
}
