// The user files of the five BBS programs RINGSEC guards. A user file is a
// file of fixed-size records with no header; record k starts at byte
// k x record_size, and only its first read_size bytes are read. Every text
// field used is a length byte followed by that many characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ringsec {

inline constexpr int NO_FIELD = -1;

struct UserFileLayout {
  const char* file_name;  // appended to user_dir; begins with a backslash
  std::size_t record_size;
  std::size_t read_size;
  std::uint8_t phone_limit;  // largest accepted length byte of a phone field
  int user_name_at;
  int alias_at;
  int first_phone_at;
  int second_phone_at;  // the first one again where there is only one
  int last_call_date_at;
  int last_call_time_at;
};

// The row of a BbsType, or null above 4.
const UserFileLayout* user_file_layout_of(unsigned bbs_type);

// Room for a full directory field and the longest file name.
inline constexpr std::size_t USER_FILE_PATH_SIZE = 64;

// Chosen at start-up from the configuration, fixed for the run.
extern const UserFileLayout* user_file_layout;
extern char user_file_path[USER_FILE_PATH_SIZE];

// Takes the row of the configured BbsType and forms the user-file path.
void select_user_file_layout();

}  // namespace ringsec
