// The former-user list C:\RA\DBASE.OLD: users who no longer have an account
// on the BBS, one a line, in fixed columns (from 1):
//
//   1-21   user name, padded with blanks
//   22-42  alias, padded with blanks
//   43-68  not shown
//   69-    last-call text, to the end of the line
//
// A line is selected when it holds the caller's number anywhere. Trailing
// blanks of the name and the alias are cut by walking back from columns 21
// and 42; column 1 is never cut, and a field that fills its last column
// runs on into the next.
//
// The cutting does no I/O, so other tools can reuse it.
#pragma once

#include <cstddef>

#include "platform/dos_file.h"
#include "records/list_reader.h"
#include "run/stage_findings.h"

namespace ringsec {

// Its one place, whatever the configuration says.
inline constexpr const char* FORMER_USER_LIST = "C:\\RA\\DBASE.OLD";
// Indexes of columns 43, where the text not shown begins (the phone
// number, as the BBS writes the list), and 69, the last call's.
inline constexpr std::size_t FORMER_USER_UNSHOWN_AT = 42;
inline constexpr std::size_t FORMER_USER_LAST_CALL_AT = 68;
// One read of the list (list_reader.h).
inline constexpr std::size_t FORMER_USER_LINE_SIZE = LIST_PIECE_SIZE;

// True when the line read holds the caller's number.
bool former_user_line_selected(const char* line, const char* caller_number);

// The same for a piece read where it lies (`length` bytes, no terminator),
// given the length of the number.
bool former_user_piece_selected(const char* piece, std::size_t length, const char* caller_number,
                                std::size_t number_length);

// Reads the list on to each piece that holds the caller's number. Whole
// lines that lie in the file's buffer are passed over many at once, where
// the number does not stand among their bytes.
class FormerUserScan {
 public:
  // `number` outlives the scan.
  FormerUserScan(platform::DosFile& list, const char* number);
  // The next selected piece, where it lies; false at the end of the list.
  // A last line without a line feed is not examined.
  bool next(platform::LineView& piece);
  // The file line of the last piece, from 1.
  unsigned line_number() const { return reader_.line_number(); }

 private:
  void pass_unselected_lines();

  ListReader reader_;
  const char* number_;
  std::size_t number_length_;
  bool may_pass_;  // a piece holds the number only where the stored bytes do
};

// Cuts the fields of a line in place. `line` is a FORMER_USER_LINE_SIZE
// buffer holding the `length` bytes read followed by a terminator; bytes
// after the line are cleared first, so a short line shows empty fields
// and never text of an earlier line.
FormerUserFields cut_former_user_line(char* line, std::size_t length);

// The stage, for a caller without an account: notes the call as new and
// shows every former account that held the caller's number. The stage
// observer hears of each selected line.
void search_former_users();

}  // namespace ringsec
