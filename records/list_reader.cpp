/*
 * Keeps the line count in step whether pieces are read singly or whole lines are passed in bulk.
 */
#include "records/list_reader.h"

namespace ringsec {

bool ListReader::next_piece(platform::LineView& piece) {
  piece = list_.read_line_view(LIST_PIECE_SIZE);
  if (piece.reached_end) {
    unterminated_ = piece.length > 0;
    return false;
  }
  if (at_line_start_) {
    ++line_number_;
    offset_ = 0;
  } else {
    // length_ is still the previous piece's here: a 300-byte line gives offsets 0, 127 and 254.
    offset_ += length_;
  }
  continuation_ = !at_line_start_;
  length_ = piece.length;
  at_line_start_ = piece.length > 0 && piece.data[piece.length - 1] == '\n';
  return true;
}

void ListReader::pass_lines(std::size_t bytes, unsigned lines) {
  list_.pass_buffered(bytes);
  line_number_ += lines;
}

}  // namespace ringsec
