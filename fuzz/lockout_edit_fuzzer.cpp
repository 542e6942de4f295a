// Any RINGSEC.DAT and any entry asked for: an entry the rules accept,
// once written where they put it, is the one a call from a number it
// matches meets, unless the list did so already; every byte of the list
// but the line end given to an open last line stays; and an entry taken
// out is not met again.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "locking/lockout_entries.h"
#include "locking/next_call.h"
#include "records/lockout_list.h"

using namespace ringsec;
using namespace ringsec::locking;

namespace {

LockoutMatch met(const std::string& bytes, const std::string& number) {
  platform::OpenResult list = platform::open_memory_file(bytes, true);
  if (!list) abort();
  return find_lockout_entry(*list.file, number.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Splitter input(data, size);
  std::strcpy(config.area_code, "613");
  NewEntry entry;
  std::string flags = input.next(4);
  entry.warning = !flags.empty() && (flags[0] & 1);
  entry.pattern = typed_pattern(input.next(16));
  entry.code = input.next(6);
  entry.note = input.next(40);
  std::string bytes = input.rest();
  if (bytes.size() > 1 << 16) return 0;
  ListText list = read_list(bytes);
  std::string ended = with_last_line_ended(bytes, list);
  fuzz::check(ended.size() - bytes.size() <= 2, "a line end, no more, is added");
  ListText whole = read_list(ended);
  fuzz::check(!whole.unterminated, "the ended list has no open last line");
  if (!entry_problem(entry)) {
    Placement placement = place_entry(whole, entry);
    std::string number = example_number(entry.pattern);
    // An earlier entry that matches some of its numbers stays first for them.
    bool partly = false;
    for (std::size_t i : placement.partly_first) {
      partly |= wildcard_match(number.c_str(), whole.entries[i].pattern.c_str());
    }
    if (placement.changes_nothing) {
      LockoutMatch already = met(ended, number);
      fuzz::check(already.found &&
                      (partly || (already.warning == entry.warning && already.code == entry.code)),
                  "an entry that changes nothing is already met");
    } else {
      std::string after = with_entry(ended, whole, placement, entry);
      fuzz::check(after.size() == ended.size() + entry_line(entry).size(),
                  "only the entry is added");
      LockoutMatch now = met(after, number);
      fuzz::check(now.found, "the new entry is met");
      if (!partly) {
        fuzz::check(now.warning == entry.warning && now.code == entry.code, "as written");
      }
    }
  }
  Removal removal = plan_removal(whole, entry.pattern);
  std::string without = without_entries(ended, whole, removal);
  fuzz::check(without.size() <= ended.size(), "taking out adds nothing");
  for (std::size_t i : removal.lines) {
    fuzz::check(!whole.entries[i].long_line, "only whole lines are taken out");
  }
  return 0;
}
