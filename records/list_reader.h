// The sysop's lists (the lockout list, the former-user list) as the system
// reads them: DOS text, one piece at a time, a piece being a line up to
// and including its line feed, or the first 127 bytes left of a longer
// line, each a line of its own for the list. The reader knows which line
// of the file each piece came from and where in it the piece starts.
#pragma once

#include <cstddef>

#include "platform/dos_file.h"

namespace ringsec {

// One read of a list: up to and including a line feed, at most 127 bytes.
inline constexpr std::size_t LIST_PIECE_SIZE = 128;

class ListReader {
 public:
  explicit ListReader(platform::DosFile& list) : list_(list) {}

  // The next piece where it lies, uncut; false at the end of the file. A
  // last line without a line feed is not examined.
  bool next_piece(platform::LineView& piece);

  // Between lines, for a search that passes over many at once: the whole
  // lines that lie next in the file's buffer (DosFile::buffered_lines), and
  // the first `bytes` of them, `lines` lines, taken as read.
  platform::LineView buffered_lines() { return list_.buffered_lines(); }
  void pass_lines(std::size_t bytes, unsigned lines);

  // The file line of the last piece, from 1.
  unsigned line_number() const { return line_number_; }
  // The last piece is the rest of a line longer than 127 bytes.
  bool continuation() const { return continuation_; }
  // Bytes of its line before the last piece.
  std::size_t offset() const { return offset_; }
  // The last piece held the line feed: the next one starts a line.
  bool ends_line() const { return at_line_start_; }
  // Bytes of the last piece, its line feed included.
  std::size_t length() const { return length_; }
  // The file ended in a line without a line feed, which was passed over.
  bool unterminated() const { return unterminated_; }

 private:
  platform::DosFile& list_;
  unsigned line_number_ = 0;
  bool continuation_ = false;
  std::size_t offset_ = 0;
  bool at_line_start_ = true;
  std::size_t length_ = 0;
  bool unterminated_ = false;
};

}  // namespace ringsec
