// Any user file for each BbsType (the first input byte; 5 is an unknown
// type): every record decoded on its own, then the file through the stage.
#include "config/config_record.h"
#include "fuzz/fuzz_support.h"
#include "records/user_file.h"
#include "records/user_file_layout.h"

using namespace ringsec;

namespace {

constexpr char NUMBER[] = "613-555-0123";

void decode_every_record(const UserFileLayout& layout, const std::uint8_t* file, std::size_t size) {
  for (std::size_t at = 0; at + layout.read_size <= size; at += layout.record_size) {
    auto record = std::make_unique<std::uint8_t[]>(RECORD_BUFFER_SIZE);
    std::memcpy(record.get(), file + at, layout.read_size);
    UserRecordView view = decode_user_record(layout, record.get(), NUMBER);
    // Told apart where it lies (the rest of the file after it), it is no match.
    if (user_record_passes(layout, file + at, NUMBER, sizeof NUMBER - 1)) {
      fuzz::check(!view.matched && view.corrupt == UserField::None, "passed over: no match");
    }
    const char* buffer = reinterpret_cast<const char*>(record.get());
    for (const char* text :
         {view.user_name, view.alias, view.last_call_date, view.last_call_time}) {
      if (text != nullptr) fuzz::check_inside(text, buffer, RECORD_BUFFER_SIZE, "field inside");
    }
    if (view.corrupt != UserField::None) {
      fuzz::check(view.corrupt_length > view.corrupt_limit, "corrupt only above the limit");
      fuzz::check(record[view.corrupt_at] == view.corrupt_length, "length byte kept in place");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  unsigned bbs_type = data[0] % (BBS_TYPE_COUNT + 1);
  const std::uint8_t* file = data + 1;
  std::size_t file_size = size - 1;
  const UserFileLayout* layout = user_file_layout_of(bbs_type);
  if (layout != nullptr) decode_every_record(*layout, file, file_size);

  fuzz::Run run;
  config.bbs_type = static_cast<std::uint8_t>(bbs_type);
  std::strcpy(config.user_dir, "USERS");
  select_user_file_layout();
  if (layout != nullptr) {
    fuzz::write_install_file_at(std::string("USERS/") + (layout->file_name + 1), file, file_size);
  }
  std::strcpy(caller_number, NUMBER);
  run.until_exit([] { search_user_file(); });
  fuzz::check(call_summary.length() <= CallSummary::CAPACITY, "summary bounded");
  return 0;
}
