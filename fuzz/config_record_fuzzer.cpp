// The configuration record from any file bytes: decoded directly, loaded
// from RINGSEC.CFG, and then driving the first stages over a fixed report.
#include <algorithm>

#include "callerid/classify.h"
#include "callerid/time_template.h"
#include "config/config_file.h"
#include "config/config_record.h"
#include "fuzz/fuzz_support.h"
#include "records/user_file_layout.h"

using namespace ringsec;

namespace {

void check_terminated(const ConfigRecord& record) {
  // strnlen gives the full size when it finds no terminator, so a result below the size proves
  // there is one.
  fuzz::check(strnlen(record.area_code, sizeof record.area_code) < sizeof record.area_code,
              "area code terminated");
  for (const char* field :
       {record.bbs_log_path, record.phone_log_path, record.text_dir, record.user_dir,
        record.time_template, record.name_string, record.out_of_area_string,
        record.long_distance_string, record.call_block_string}) {
    fuzz::check(strnlen(field, CONFIG_TEXT_FIELD) < CONFIG_TEXT_FIELD, "text field terminated");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 600) return 0;
  std::uint8_t bytes[CONFIG_RECORD_SIZE] = {};
  // The zeroed buffer and the cut to one record mirror what read_config_file makes of a short or
  // long file.
  std::memcpy(bytes, data, std::min(size, CONFIG_RECORD_SIZE));
  ConfigRecord record;
  decode_config(bytes, record);
  check_terminated(record);
  std::uint8_t encoded[CONFIG_RECORD_SIZE];
  encode_config(record, encoded);
  ConfigRecord again;
  decode_config(encoded, again);
  // Compares two decoded records, not the raw input, because the first decode may already have
  // changed the last byte of a field.
  fuzz::check(std::memcmp(&record, &again, sizeof record) == 0, "decode after encode is stable");
  if (const char* name = bbs_type_name(record.bbs_type)) fuzz::check(*name != '\0', "type named");

  fuzz::Run run;
  // Written at its real length, so the loaders meet short and long files themselves.
  fuzz::write_install_file(CONFIG_FILE_NAME, data, size);
  run.until_exit([] { load_config_for_setup(); });
  // Has its own until_exit, so that an exit in the setup loader does not skip it. The steps after
  // load_config run only if the record loaded.
  run.until_exit([] {
    load_config();
    check_terminated(config);
    select_user_file_layout();
    fuzz::check(strnlen(user_file_path, USER_FILE_PATH_SIZE) < USER_FILE_PATH_SIZE, "user path");
    for (int i = 0; i < 3 && config.area_code[i] != '\0'; ++i)
      caller_number[i] = config.area_code[i];
    // The literal is split after \xFF because the "CA" of CALLER would otherwise be read as more
    // hex digits.
    std::strcpy(report_line,
                "TIME: 12-22 10:30 CALLER NUMBER: 5550123\xFF"
                "CALLER NAME: JO SMITH");
    apply_time_template();
    classify_call();
  });
  return 0;
}
