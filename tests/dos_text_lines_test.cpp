// The line reader of DOS text files against a byte-at-a-time model of it:
// CR dropped, Ctrl-Z ends the file, a read ends after a line feed or when
// the buffer is full. Inputs cross the reader's own buffer boundaries.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/dos_file.h"

namespace {

struct Piece {
  std::string bytes;
  bool reached_end;
};

// fgets over the text as DOS text mode delivers it.
std::vector<Piece> model_pieces(const std::string& file, std::size_t size) {
  std::string text;
  for (char c : file) {
    if (c == '\x1A') break;
    if (c != '\r') text += c;
  }
  std::vector<Piece> pieces;
  std::size_t at = 0;
  for (;;) {
    std::string piece;
    while (at < text.size() && piece.size() < size - 1) {
      piece += text[at++];
      if (piece.back() == '\n') break;
    }
    bool full_or_line = !piece.empty() && (piece.back() == '\n' || piece.size() == size - 1);
    if (!full_or_line || (at == text.size() && piece.empty())) {
      pieces.push_back(Piece{piece, true});
      return pieces;
    }
    pieces.push_back(Piece{piece, false});
  }
}

TEST(DosTextLines, ReadsWhatAByteAtATimeReaderReads) {
  std::mt19937 random(15);
  const char alphabet[] = {'a', 'b', ' ', '\n', '\r', '\x1A', '\xFF', '\0'};
  for (int round = 0; round < 310; ++round) {
    // The last rounds hold no Ctrl-Z and run past the reader's own buffer,
    // so that pieces and CR LF pairs are cut at its end.
    bool long_file = round >= 300;
    std::size_t length =
        long_file ? 40000 + random() % 60000 : random() % (round < 250 ? 400 : 20000);
    std::string file;
    for (std::size_t i = 0; i < length; ++i) {
      unsigned roll = random() % 100;
      // Ctrl-Z rare, so that most files are read far.
      file += roll < 70   ? alphabet[random() % 3]
              : roll < 85 ? '\n'
              : roll < 97 ? '\r'
              : roll < 98 ? (long_file ? '\n' : '\x1A')
                          : alphabet[6 + random() % 2];
    }
    for (std::size_t size : {2u, 3u, 17u, 128u, 5000u}) {
      platform::OpenResult opened = platform::open_memory_file(file, true);
      ASSERT_TRUE(opened);
      std::vector<Piece> expected = model_pieces(file, size);
      std::vector<char> buffer(size);
      for (std::size_t n = 0; n < expected.size(); ++n) {
        platform::LineRead read = opened.file->read_line(buffer.data(), size);
        std::string got(buffer.data(), read.length);
        ASSERT_EQ(got, expected[n].bytes)
            << "round " << round << " size " << size << " piece " << n;
        ASSERT_EQ(buffer[read.length], '\0');
        // A full piece that the file ends with may count either way.
        if (read.length < size - 1) {
          ASSERT_EQ(read.reached_end, expected[n].reached_end);
        }
        if (read.reached_end) break;
      }
    }
  }
}

TEST(DosTextLines, BinaryReadsKeepCrAndCtrlZ) {
  platform::OpenResult opened = platform::open_memory_file("a\r\x1A\nb", false);
  ASSERT_TRUE(opened);
  char line[16];
  platform::LineRead read = opened.file->read_line(line, sizeof line);
  EXPECT_EQ(std::string(line, read.length), "a\r\x1A\n");
  read = opened.file->read_line(line, sizeof line);
  EXPECT_EQ(std::string(line, read.length), "b");
  EXPECT_TRUE(read.reached_end);
}

}  // namespace
