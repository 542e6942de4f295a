// The configuration record as the run holds it (the global `config`):
// the type and its layout. Reading, writing and editing it are config/'s.
//
// RINGSEC.CFG: one record of 558 bytes, alone in the file, read and written
// as one block. The 16-bit magic is stored low byte first (EC 6A); every
// text field is a zero-terminated code page 437 string in a fixed field,
// and the bytes after a terminator are kept as they stand.
//
//   offset size field
//        0    2 magic                 CONFIG_MAGIC
//        2    1 bbs_type              BbsType, 0 to 4 (not range-checked)
//        3    1 modem_port            0 = LOCAL, 1 to 4 = COM1 to COM4
//        4    4 area_code             three characters, or empty
//        8   50 bbs_log_path          [D]
//       58   50 phone_log_path        [E]
//      108   50 text_dir              [F] message files, no trailing backslash
//      158   50 user_dir              [G] BBS user file, no trailing backslash
//      208   50 time_template         [1]
//      258   50 name_string           [2]
//      308   50 out_of_area_string    [4]
//      358   50 long_distance_string  [3]
//      408   50 call_block_string     [5]
//      458  100 reserved              held and saved unchanged
#pragma once

#include <cstddef>
#include <cstdint>

namespace ringsec {

inline constexpr std::uint16_t CONFIG_MAGIC = 0x6AEC;
inline constexpr std::size_t CONFIG_RECORD_SIZE = 558;
inline constexpr std::size_t CONFIG_TEXT_FIELD = 50;

struct ConfigRecord {
  std::uint16_t magic;
  std::uint8_t bbs_type;
  std::uint8_t modem_port;
  char area_code[4];
  char bbs_log_path[CONFIG_TEXT_FIELD];
  char phone_log_path[CONFIG_TEXT_FIELD];
  char text_dir[CONFIG_TEXT_FIELD];
  char user_dir[CONFIG_TEXT_FIELD];
  char time_template[CONFIG_TEXT_FIELD];
  char name_string[CONFIG_TEXT_FIELD];
  char out_of_area_string[CONFIG_TEXT_FIELD];
  char long_distance_string[CONFIG_TEXT_FIELD];
  char call_block_string[CONFIG_TEXT_FIELD];
  std::uint8_t reserved[100];
};

static_assert(sizeof(ConfigRecord) == CONFIG_RECORD_SIZE);
static_assert(offsetof(ConfigRecord, bbs_type) == 2);
static_assert(offsetof(ConfigRecord, modem_port) == 3);
static_assert(offsetof(ConfigRecord, area_code) == 4);
static_assert(offsetof(ConfigRecord, bbs_log_path) == 8);
static_assert(offsetof(ConfigRecord, phone_log_path) == 58);
static_assert(offsetof(ConfigRecord, text_dir) == 108);
static_assert(offsetof(ConfigRecord, user_dir) == 158);
static_assert(offsetof(ConfigRecord, time_template) == 208);
static_assert(offsetof(ConfigRecord, name_string) == 258);
static_assert(offsetof(ConfigRecord, out_of_area_string) == 308);
static_assert(offsetof(ConfigRecord, long_distance_string) == 358);
static_assert(offsetof(ConfigRecord, call_block_string) == 408);
static_assert(offsetof(ConfigRecord, reserved) == 458);

}  // namespace ringsec
