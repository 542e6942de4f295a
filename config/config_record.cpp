/*
 * Copies the record to and from its file bytes as one block, then corrects what a plain copy
 * cannot promise: the byte order of the magic and, on decoding, a terminator in each string. Both
 * directions need a buffer of CONFIG_RECORD_SIZE bytes. The defaults and the BBS type names used
 * by the setup screen come from here too.
 */
#include "config/config_record.h"

#include <cstring>
#include <initializer_list>

namespace ringsec {

void decode_config(const std::uint8_t* bytes, ConfigRecord& record) {
  std::memcpy(&record, bytes, CONFIG_RECORD_SIZE);
  // Low byte first: file bytes 34h 12h give 1234h on a machine of either byte order.
  record.magic = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  // A damaged file may fill a field to its end; every reader treats the
  // fields as strings, so each keeps a terminator in its last byte.
  record.area_code[sizeof record.area_code - 1] = '\0';
  // A char* carries no array size, so this list may hold only fields of CONFIG_TEXT_FIELD bytes.
  for (char* field : {record.bbs_log_path, record.phone_log_path, record.text_dir, record.user_dir,
                      record.time_template, record.name_string, record.out_of_area_string,
                      record.long_distance_string, record.call_block_string}) {
    field[CONFIG_TEXT_FIELD - 1] = '\0';
  }
}

void encode_config(const ConfigRecord& record, std::uint8_t* bytes) {
  std::memcpy(bytes, &record, CONFIG_RECORD_SIZE);
  bytes[0] = static_cast<std::uint8_t>(record.magic & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(record.magic >> 8);
}

ConfigRecord new_config_record() {
  ConfigRecord record;
  // Clears the bytes behind each terminator as well, since encode_config writes out the whole
  // record.
  std::memset(&record, 0, sizeof record);
  record.modem_port = 1;
  record.bbs_type = 0;
  std::strcpy(record.phone_log_path, "C:\\RINGSEC.D1");
  std::strcpy(record.time_template, "Press [L] For Auto-Setup");
  return record;
}

const char* bbs_type_name(unsigned bbs_type) {
  static constexpr const char* NAMES[BBS_TYPE_COUNT] = {
      "Remote Access BBS V2.02", "Telegard BBS V2.99", "Telegard BBS V2.7",
      "Revelations BBS V?.??",   "Renegade BBS V0102",
  };
  return bbs_type < BBS_TYPE_COUNT ? NAMES[bbs_type] : nullptr;
}

}  // namespace ringsec
