// The check of the BBS user file: corrupt phone fields, and phone fields
// that can never equal a caller number.
#include <cstdint>
#include <cstring>
#include <string>

#include "config/config_file.h"
#include "platform/platform.h"
#include "records/user_file.h"
#include "records/user_file_layout.h"
#include "run/run_state.h"
#include "tryout/checkers.h"
#include "tryout/report_text.h"

namespace ringsec::tryout {

// Gives up early when no layout is selected or the file does not open; otherwise walks the records
// from index 0 until one cannot be read or the last index is done.
void check_user_file(Report& report) {
  if (user_file_layout == nullptr) {
    report.finding(CONFIG_FILE_NAME, "BBS type " + std::to_string(config.bbs_type) +
                                         " is unknown: the user file is never read");
    return;
  }
  const UserFileLayout& layout = *user_file_layout;
  platform::OpenResult file = platform::current().open_file(
      user_file_path, platform::OpenMode::ReadBinary, platform::Sharing::DenyNone);
  if (!file) {
    report.finding(quoted_dos_path(user_file_path),
                   unopened_text(file.error) + ": every caller is taken as new");
    return;
  }
  std::uint8_t record[RECORD_BUFFER_SIZE] = {};
  // A second buffer for the name, because convert_counted_string rewrites the field in place and
  // record must keep its bytes.
  std::uint8_t names[RECORD_BUFFER_SIZE] = {};
  UserRecordReader reader(*file.file, layout);
  for (long index = 0; index <= LAST_RECORD_INDEX; ++index) {
    if (!reader.read(index, record)) break;
    // Called just when there is something to report. The fresh copy at each call matters: a name
    // converted once already would have its first letter taken for the length byte.
    auto where = [&] {
      std::memcpy(names, record, sizeof names);
      std::string text = quoted_dos_path(user_file_path) + " record " +
                         std::to_string(user_record_number(config.bbs_type, index));
      if (convert_counted_string(names + layout.user_name_at, USER_NAME_LIMIT)) {
        text += " (" + quoted(reinterpret_cast<const char*>(names + layout.user_name_at)) + ")";
      }
      return text;
    };
    // No caller number holds a control byte: nothing matches, only the
    // phone fields are converted.
    UserRecordView view = decode_user_record(layout, record, "\x01");
    // A corrupt phone field leaves nothing sound to compare, so the record gets this one finding
    // and the loop goes on with the next.
    if (view.corrupt == UserField::FirstPhone || view.corrupt == UserField::SecondPhone) {
      report.finding(where(), "phone length byte " + std::to_string(view.corrupt_length) +
                                  " is above the limit " + std::to_string(view.corrupt_limit) +
                                  ": every call that reaches this record ends with USERFILE "
                                  "PROBLEM!");
      continue;
    }
    int fields[2] = {layout.first_phone_at, layout.second_phone_at};
    // Equal offsets mean the layout has a single phone field; taking it once keeps one bad number
    // from being reported twice.
    int count = layout.first_phone_at == layout.second_phone_at ? 1 : 2;
    for (int f = 0; f < count; ++f) {
      const char* phone = reinterpret_cast<const char*>(record + fields[f]);
      // An empty field is passed over without a finding, while "555-1234" with its 8 characters is
      // reported.
      if (phone[0] == '\0' || can_be_caller_number(phone)) continue;
      report.finding(where(), "phone field " + quoted(phone) +
                                  " can never equal a caller number (12 characters, DDD-DDD-DDDD)");
    }
  }
}

}  // namespace ringsec::tryout
