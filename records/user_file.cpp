#include "records/user_file.h"

#include <algorithm>
#include <cstring>

#include "platform/escaped_text.h"
#include "platform/platform.h"
#include "run/call_end.h"
#include "run/run_state.h"
#include "run/stage_observer.h"
#include "term/output.h"

namespace ringsec {
namespace {

// The record being examined, for the corrupt-file report.
long current_record_index = 0;

const char* text_of(const std::uint8_t* field) {
  return reinterpret_cast<const char*>(field);
}

// A converted field that is shown: its control bytes blanked.
const char* shown_text_of(std::uint8_t* field) {
  char* text = reinterpret_cast<char*>(field);
  platform::blank_control_bytes(text);
  return text;
}

bool has_last_call(const UserFileLayout& layout) {
  return layout.last_call_date_at != NO_FIELD && layout.last_call_time_at != NO_FIELD;
}

// Converts one field for decode_user_record; notes it as the corrupt one
// when its length byte is above the limit.
bool convert_field(std::uint8_t* record, int at, std::uint8_t limit, UserField field,
                   UserRecordView& view) {
  std::uint8_t* place = record + at;
  if (convert_counted_string(place, limit)) return true;
  view.corrupt = field;
  view.corrupt_length = place[0];
  view.corrupt_limit = limit;
  view.corrupt_at = static_cast<std::size_t>(at);
  return false;
}

// The corrupt user file, told to the caller and noted in the summary with
// the record being examined: the end of the call.
CallEnded corrupt_user_file(std::uint8_t length, std::uint8_t limit) {
  remote_printf(
      "\n\a\xFE ERROR: User File is corrupt! Please try calling back later when the problem\n"
      "         has been corrected!\n");
  call_summary.appendf("USERFILE PROBLEM! RECORD# %d  REPORT#%d/%d",
                       user_record_number(config.bbs_type, current_record_index), length, limit);
  error_flag = true;
  return CallEnded::hang_up("the user file is corrupt");
}

// The end on the field decode_user_record found corrupt.
CallEnded corrupt_user_file(const UserRecordView& view) {
  return corrupt_user_file(view.corrupt_length, view.corrupt_limit);
}

// Shows a matching record: its name, its alias where it differs, and the
// last call where the layout has one. A corrupt field ends the call at the
// point where it was converted.
void show_user_record(const UserFileLayout& layout, const UserRecordView& view) {
  if (view.corrupt == UserField::UserName) throw corrupt_user_file(view);
  remote_printf("\r                 \n");
  remote_printf("\x1B[34m                USER NAME\x1B[0;35m: \x1B[1;37m%s\n", view.user_name);
  call_summary.appendf(" %s", view.user_name);

  if (view.corrupt == UserField::Alias) throw corrupt_user_file(view);
  if (std::strcmp(view.alias, view.user_name) != 0) {
    remote_printf("\x1B[34m                    ALIAS\x1B[0;35m: \x1B[1;37m%s\n", view.alias);
    call_summary.appendf(" (%s)", view.alias);
  }

  if (has_last_call(layout)) {
    if (view.corrupt != UserField::None) throw corrupt_user_file(view);
    remote_printf("\x1B[34m                LAST CALL\x1B[0;35m: \x1B[1;37m%s at %s\n",
                  view.last_call_date, view.last_call_time);
  }
  remote_printf("\x1B[0;1mSearching...");
}

}  // namespace

bool convert_counted_string(std::uint8_t* field, std::uint8_t limit) {
  std::uint8_t length = field[0];
  if (length > limit) return false;
  std::memmove(field, field + 1, length);
  field[length] = 0;
  return true;
}

int user_record_number(unsigned bbs_type, long index) {
  return static_cast<int>(bbs_type == 0 ? index : index + 1);
}

UserRecordView decode_user_record(const UserFileLayout& layout, std::uint8_t* record,
                                  const char* number) {
  UserRecordView view;
  if (!convert_field(record, layout.first_phone_at, layout.phone_limit, UserField::FirstPhone,
                     view)) {
    return view;
  }
  // Where there is one phone field, both offsets name it: it is converted once.
  if (layout.second_phone_at != layout.first_phone_at &&
      !convert_field(record, layout.second_phone_at, layout.phone_limit, UserField::SecondPhone,
                     view)) {
    return view;
  }
  view.matched = std::strcmp(number, text_of(record + layout.first_phone_at)) == 0 ||
                 std::strcmp(number, text_of(record + layout.second_phone_at)) == 0;
  if (!view.matched) return view;

  if (!convert_field(record, layout.user_name_at, USER_NAME_LIMIT, UserField::UserName, view)) {
    return view;
  }
  view.user_name = shown_text_of(record + layout.user_name_at);
  if (!convert_field(record, layout.alias_at, ALIAS_LIMIT, UserField::Alias, view)) return view;
  view.alias = shown_text_of(record + layout.alias_at);
  if (!has_last_call(layout)) return view;
  // The time first: a six-character time puts its string end on the
  // date's length byte, as the BBS's own reader would.
  if (!convert_field(record, layout.last_call_time_at, LAST_CALL_TIME_LIMIT,
                     UserField::LastCallTime, view)) {
    return view;
  }
  view.last_call_time = shown_text_of(record + layout.last_call_time_at);
  if (!convert_field(record, layout.last_call_date_at, LAST_CALL_DATE_LIMIT,
                     UserField::LastCallDate, view)) {
    return view;
  }
  view.last_call_date = shown_text_of(record + layout.last_call_date_at);
  return view;
}

namespace {
// About 64 KiB a read, whatever the record size.
constexpr std::size_t BATCH_BYTES = 64 * 1024;
}  // namespace

UserRecordReader::UserRecordReader(platform::DosFile& file, const UserFileLayout& layout)
    : file_(file),
      layout_(layout),
      batch_records_(std::max<std::size_t>(1, BATCH_BYTES / layout.record_size)) {
  batch_ = std::make_unique<std::uint8_t[]>(batch_records_ * layout.record_size);
}

namespace {

// memcmp(...) == 0 with the first eight bytes compared in one go: phone
// numbers of one board mostly differ early.
inline bool same_text(const std::uint8_t* text, const char* number, std::size_t length) {
  if (length < 8) return std::memcmp(text, number, length) == 0;
  std::uint64_t a, b;
  std::memcpy(&a, text, 8);
  std::memcpy(&b, number, 8);
  return a == b && std::memcmp(text + 8, number + 8, length - 8) == 0;
}

// Whether the phone field at `at` of the stored bytes, as converted, reads
// as something other than `number`: false where it holds the number, is
// corrupt, or reaches past the bytes read.
inline bool phone_passes(const UserFileLayout& layout, const std::uint8_t* stored, int at,
                         const char* number, std::size_t number_length) {
  const std::size_t length = stored[at];
  if (length > layout.phone_limit) return false;
  const std::size_t text_at = static_cast<std::size_t>(at) + 1;
  if (text_at + length > layout.read_size) return false;
  // The converted field is its characters up to the first NUL among them.
  return length < number_length || !same_text(stored + text_at, number, number_length) ||
         (length > number_length && stored[text_at + number_length] != 0);
}

}  // namespace

bool user_record_passes(const UserFileLayout& layout, const std::uint8_t* stored,
                        const char* number, std::size_t number_length) {
  // The layouts' phone fields do not overlap, so converting the first
  // leaves the second's bytes as they are stored.
  return phone_passes(layout, stored, layout.first_phone_at, number, number_length) &&
         (layout.second_phone_at == layout.first_phone_at ||
          phone_passes(layout, stored, layout.second_phone_at, number, number_length));
}

bool UserRecordReader::read(long index, std::uint8_t* record) {
  const std::uint8_t* bytes = stored(index);
  if (bytes == nullptr) return false;
  std::memcpy(record, bytes, layout_.read_size);
  return true;
}

const std::uint8_t* UserRecordReader::read_batch(long index) {
  const std::size_t size = layout_.record_size;
  // The batch ends with the read_size bytes of its last record and never
  // reaches past the last record examined.
  std::size_t count = std::min<std::size_t>(
      batch_records_, static_cast<std::size_t>(LAST_RECORD_INDEX - index + 1));
  // The offset is a signed 32-bit number, as the record index is 16-bit.
  auto offset = static_cast<std::int32_t>(index * static_cast<long>(size));
  first_ = index;
  held_ = file_.read_at(batch_.get(), (count - 1) * size + layout_.read_size, offset);
  return held_ >= layout_.read_size ? batch_.get() : nullptr;
}

bool UserRecordReader::read_settled(long index, std::uint8_t* record) {
  const std::size_t size = layout_.read_size;
  const auto offset = static_cast<std::int32_t>(index * static_cast<long>(layout_.record_size));
  std::uint8_t last[LARGEST_READ_SIZE];
  std::memcpy(last, batch_.get() + static_cast<std::size_t>(index - first_) * layout_.record_size,
              size);
  for (int n = 0; n < SETTLE_READS; ++n) {
    if (file_.read_at(record, size, offset) != size) return false;
    if (std::memcmp(record, last, size) == 0) break;
    std::memcpy(last, record, size);
  }
  return true;
}

void unpack_counted_string(std::uint8_t* field, std::uint8_t limit) {
  std::uint8_t length = field[0];
  if (!convert_counted_string(field, limit)) throw corrupt_user_file(length, limit);
}

void search_user_file() {
  remote_printf("\x1B[0;1mSearching...");
  if (user_file_layout == nullptr) {
    local_error("\a\xFE ERROR: Couldn't find userfile: unknown BBS type %u!\n",
                static_cast<unsigned>(config.bbs_type));
    return;
  }
  platform::OpenResult file = platform::current().open_file(
      user_file_path, platform::OpenMode::ReadBinary, platform::Sharing::DenyNone);
  if (!file) {
    local_open_error(file.error, "\a\xFE ERROR: Couldn't find userfile at \"%s\"!\n",
                     platform::escaped_bytes(user_file_path).c_str());
    return;
  }
  const UserFileLayout& layout = *user_file_layout;
  // The zero bytes after the read size are never filled by a read.
  std::uint8_t record[RECORD_BUFFER_SIZE] = {};
  UserRecordReader reader(*file.file, layout);
  const std::size_t number_length = std::strlen(caller_number);
  for (long index = 0; index <= LAST_RECORD_INDEX; ++index) {
    current_record_index = index;
    // A short read, at the end of the file or on an error, ends the scan.
    const std::uint8_t* stored = reader.stored(index);
    if (stored == nullptr) break;
    // Most records are told apart where they lie; only the others are
    // copied and decoded.
    if (user_record_passes(layout, stored, caller_number, number_length)) continue;
    std::memcpy(record, stored, layout.read_size);
    UserRecordView view = decode_user_record(layout, record, caller_number);
    // The BBS rewrites a record in place without a lock: a match counts in
    // a read of the record that the next read agrees with, never in one
    // that met the write half-way.
    if (view.matched) {
      if (!reader.read_settled(index, record)) break;
      view = decode_user_record(layout, record, caller_number);
    }
    if (view.corrupt == UserField::FirstPhone || view.corrupt == UserField::SecondPhone) {
      stage_observer().user_record_corrupt(user_record_number(config.bbs_type, index), view);
      throw corrupt_user_file(view);
    }
    if (!view.matched) continue;
    stage_observer().user_record_matches(user_record_number(config.bbs_type, index), view);
    account_found = true;
    show_user_record(layout, view);
  }
}

}  // namespace ringsec
