// Pieces read where they lie, and the list matching done on them, against
// the copying reader and the matching of a cut copy.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/dos_file.h"
#include "records/former_users.h"
#include "records/lockout_list.h"

namespace {

// Text made of the bytes that steer the reader: CR LF line ends mostly,
// lone CRs and line feeds, a rare Ctrl-Z, lines short and over 127 bytes.
std::string random_text(std::mt19937& random, std::size_t lines, bool ctrl_z = true) {
  std::string text;
  for (std::size_t n = 0; n < lines; ++n) {
    unsigned roll = random() % 100;
    std::size_t length = roll < 10 ? 120 + random() % 20 : random() % 90;
    for (std::size_t i = 0; i < length; ++i) {
      unsigned pick = random() % 100;
      text += pick < 95 ? static_cast<char>('a' + random() % 26) : pick < 98 ? '\r' : '\0';
    }
    roll = random() % 1000;
    text += roll < 850 ? "\r\n" : roll < 930 ? "\n" : roll < 990 || !ctrl_z ? "\r" : "\x1A";
  }
  return text;
}

// The text a DOS program reads from the file: CR dropped, up to a Ctrl-Z.
std::string dos_text(const std::string& file) {
  std::string text;
  for (char c : file) {
    if (c == '\x1A') break;
    if (c != '\r') text += c;
  }
  return text;
}

// Both readers read the same pieces, and those pieces are the text cut
// after each line feed and at size - 1 bytes. The last files are longer
// than several of the reader's buffers.
TEST(LineView, ReadsThePiecesReadLineReads) {
  std::mt19937 random(151);
  for (int round = 0; round < 210; ++round) {
    std::size_t lines = round < 150 ? random() % 20 : round < 200 ? 100 + random() % 400 : 2500;
    std::string file = random_text(random, lines, round < 200);
    if (random() % 2 == 0 && !file.empty()) file.pop_back();  // no line end at the end
    const std::string text = dos_text(file);
    for (std::size_t size : {2u, 3u, 17u, 128u, 256u}) {
      platform::OpenResult copied = platform::open_memory_file(file, true);
      platform::OpenResult viewed = platform::open_memory_file(file, true);
      ASSERT_TRUE(copied && viewed);
      std::string buffer(size, '\0');
      std::string read_so_far;
      for (std::size_t n = 0;; ++n) {
        platform::LineRead read = copied.file->read_line(buffer.data(), size);
        platform::LineView view = viewed.file->read_line_view(size);
        std::string piece = buffer.substr(0, read.length);
        ASSERT_EQ(std::string(view.data, view.length), piece)
            << "round " << round << " size " << size << " piece " << n;
        ASSERT_EQ(view.reached_end, read.reached_end)
            << "round " << round << " size " << size << " piece " << n;
        ASSERT_EQ(viewed.file->position(), copied.file->position());
        ASSERT_EQ(text.compare(read_so_far.size(), piece.size(), piece), 0)
            << "round " << round << " size " << size << " piece " << n;
        read_so_far += piece;
        if (read.reached_end) break;
        ASSERT_TRUE(piece.size() == size - 1 || (!piece.empty() && piece.back() == '\n'))
            << "round " << round << " size " << size << " piece " << n;
      }
      ASSERT_EQ(read_so_far, text) << "round " << round << " size " << size;
    }
  }
}

TEST(LineView, CanBeMixedWithCopyingReadsAndSeeks) {
  platform::OpenResult opened = platform::open_memory_file("one\r\ntwo\r\nthree\r\n", true);
  ASSERT_TRUE(opened);
  platform::LineView view = opened.file->read_line_view(128);
  EXPECT_EQ(std::string(view.data, view.length), "one\n");
  char line[128];
  platform::LineRead read = opened.file->read_line(line, sizeof line);
  EXPECT_EQ(std::string(line, read.length), "two\n");
  view = opened.file->read_line_view(128);
  EXPECT_EQ(std::string(view.data, view.length), "three\n");
  ASSERT_TRUE(opened.file->seek(5));
  view = opened.file->read_line_view(128);
  EXPECT_EQ(std::string(view.data, view.length), "two\n");
  view = opened.file->read_line_view(128);
  view = opened.file->read_line_view(128);
  EXPECT_EQ(view.length, 0u);
  EXPECT_TRUE(view.reached_end);
}

// Pieces of list lines: fields of blanks, control bytes, wildcards, flags
// and digits, some cut short, some the full 127 bytes.
std::string random_piece(std::mt19937& random) {
  static const char bytes[] = {'6', '1', '3', '-', '5', '?', '!', ' ', '\t', '\0', 'A', '\x7F'};
  std::size_t length = random() % 10 == 0 ? 127 : random() % 30;
  std::string piece;
  for (std::size_t i = 0; i < length; ++i) piece += bytes[random() % sizeof bytes];
  if (length > 0 && random() % 2 == 0) piece.back() = '\n';
  return piece;
}

TEST(LineView, LockoutMatchingOfAPieceIsTheMatchingOfItsCutCopy) {
  std::mt19937 random(152);
  const char* numbers[] = {"613-555-0123", "613", "", "6", "613-555-01231-5"};
  for (int round = 0; round < 20000; ++round) {
    std::string piece = random_piece(random);
    char line[ringsec::LOCKOUT_LINE_SIZE];
    std::memset(line, 'X', sizeof line);  // what an earlier line left
    std::memcpy(line, piece.data(), piece.size());
    line[piece.size()] = '\0';
    ringsec::LockoutEntry entry = ringsec::cut_lockout_line(line, piece.size());
    for (const char* number : numbers) {
      bool cut = entry.is_entry && ringsec::wildcard_match(number, entry.pattern);
      ASSERT_EQ(ringsec::lockout_piece_applies(piece.data(), piece.size(), number), cut)
          << "round " << round << " number \"" << number << "\"";
    }
  }
}

TEST(LineView, FormerUserSelectionOfAPieceIsStrstrOfItsCopy) {
  std::mt19937 random(153);
  const std::string number = "613-555-0123";
  for (int round = 0; round < 20000; ++round) {
    std::string piece;
    std::size_t length = random() % 128;
    for (std::size_t i = 0; i < length; ++i) {
      unsigned pick = random() % 100;
      piece += pick < 90 ? number[random() % number.size()] : pick < 97 ? ' ' : '\0';
    }
    // The number itself, whole or cut short, somewhere in most pieces.
    if (random() % 4 != 0 && length > 0) {
      std::size_t at = random() % length;
      std::size_t keep = random() % 3 == 0 ? random() % number.size() : number.size();
      piece.replace(at, std::min(keep, length - at), number.substr(0, keep));
      piece.resize(length);
    }
    for (const std::string& wanted : {number, number.substr(0, 1), std::string()}) {
      bool copied = ringsec::former_user_line_selected(piece.c_str(), wanted.c_str());
      ASSERT_EQ(ringsec::former_user_piece_selected(piece.data(), piece.size(), wanted.c_str(),
                                                    wanted.size()),
                copied)
          << "round " << round << " piece \"" << piece << "\"";
    }
  }
}

}  // namespace
