/*
 * Turns the configured BBS type into a row of record offsets and a file path, kept in globals that
 * search_user_file reads and so set before it runs.
 */
#include "records/user_file_layout.h"

#include <cstdio>

#include "run/run_state.h"

namespace ringsec {

const UserFileLayout* user_file_layout = nullptr;
char user_file_path[USER_FILE_PATH_SIZE];

const UserFileLayout* user_file_layout_of(unsigned bbs_type) {
  // Indexed by BBS type, so the row order matters. Record 2 of type 0 starts at 2 x 1016 = 2032,
  // its first phone field at 2032 + 387 = 2419.
  static constexpr UserFileLayout LAYOUTS[] = {
      // Remote Access 2.02
      {"\\USERS.BBS", 1016, 434, 15, 0, 266, 387, 403, 425, 419},
      // Telegard 2.99
      {"\\USERS.DAT", 694, 189, 20, 37, 0, 168, 147, NO_FIELD, NO_FIELD},
      // Telegard 2.7
      {"\\USER.LST", 2089, 160, 12, 37, 0, 147, 147, NO_FIELD, NO_FIELD},
      // Revelations
      {"\\USER.LST", 748, 108, 12, 37, 0, 95, 95, NO_FIELD, NO_FIELD},
      // Renegade 01.02
      {"\\USERS.DAT", 1567, 108, 16, 37, 0, 95, 95, NO_FIELD, NO_FIELD},
  };
  return bbs_type < sizeof LAYOUTS / sizeof LAYOUTS[0] ? &LAYOUTS[bbs_type] : nullptr;
}

void select_user_file_layout() {
  // Null for type 5 and up, which leaves the path as user_dir alone.
  user_file_layout = user_file_layout_of(config.bbs_type);
  // user_dir is bounded by its field, so the path always fits.
  std::snprintf(user_file_path, sizeof user_file_path, "%.*s%s",
                static_cast<int>(sizeof config.user_dir - 1), config.user_dir,
                user_file_layout != nullptr ? user_file_layout->file_name : "");
}

}  // namespace ringsec
