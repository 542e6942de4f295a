// Pieces read where they lie, whole lines passed over where they lie, and
// the list matching done on them, against the copying reader, one piece
// at a time, and the matching of a cut copy.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/dos_file.h"
#include "records/former_users.h"
#include "records/lockout_list.h"
#include "records/user_file.h"
#include "records/user_file_layout.h"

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

// Text as lists hold it: lines of digits and letters ending in CR LF or a
// line feed, some long, some empty, and now and then a bare CR, a NUL, a
// CR CR LF or a Ctrl-Z, which a read does not take as stored.
std::string list_text(std::mt19937& random, std::size_t lines) {
  static const char* const line_ends[] = {"\r\n", "\n", "\r", "\r\r\n", "\x1A"};
  std::string text;
  for (std::size_t n = 0; n < lines; ++n) {
    unsigned roll = random() % 100;
    std::size_t length = roll < 5    ? 120 + random() % 200
                         : roll < 10 ? random() % 4
                                     : 10 + random() % 80;
    for (std::size_t i = 0; i < length; ++i) {
      text += random() % 200 == 0 ? '\0' : "0123456789-ABC "[random() % 15];
    }
    roll = random() % 1000;
    text += line_ends[roll < 800 ? 0 : roll < 985 ? 1 : roll < 993 ? 2 : roll < 998 ? 3 : 4];
  }
  return text;
}

// The lines buffered_lines() hands out, their CR LF read as a line feed
// and cut into pieces of size - 1, are the pieces the copying reader
// reads; reads and passes of some of them mix with piece reads.
TEST(LineView, BufferedLinesAreThePiecesThatFollow) {
  std::mt19937 random(154);
  for (int round = 0; round < 120; ++round) {
    std::size_t lines = round < 80 ? random() % 30 : 1500 + random() % 1500;
    std::string file = list_text(random, lines);
    if (random() % 2 == 0 && !file.empty()) file.pop_back();
    const std::size_t size = random() % 2 == 0 ? 128 : 17;
    platform::OpenResult copied = platform::open_memory_file(file, true);
    platform::OpenResult viewed = platform::open_memory_file(file, true);
    ASSERT_TRUE(copied && viewed);
    std::string buffer(size, '\0');
    auto next_piece = [&] {
      platform::LineRead read = copied.file->read_line(buffer.data(), size);
      return std::make_pair(buffer.substr(0, read.length), read.reached_end);
    };
    bool at_line_start = true;
    for (int step = 0;; ++step) {
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
      platform::LineView lines_there =
          at_line_start ? viewed.file->buffered_lines() : platform::LineView{};
      if (lines_there.length > 0) {
        std::string stored(lines_there.data, lines_there.length);
        ASSERT_EQ(stored.back(), '\n');
        std::size_t passed = 0;
        for (std::size_t take = random() % 40; take > 0 && passed < stored.size(); --take) {
          std::size_t lf = stored.find('\n', passed);
          std::string line = stored.substr(passed, lf + 1 - passed);
          if (line.size() >= 2 && line[line.size() - 2] == '\r') line.erase(line.size() - 2, 1);
          ASSERT_EQ(line.find('\r'), std::string::npos);
          for (std::size_t at = 0; at < line.size(); at += size - 1) {
            auto [piece, end] = next_piece();
            ASSERT_EQ(piece, line.substr(at, size - 1));
            ASSERT_FALSE(end);
          }
          passed = lf + 1;
        }
        viewed.file->pass_buffered(passed);
        ASSERT_EQ(viewed.file->position(), copied.file->position());
        if (passed > 0) continue;
      }
      platform::LineView view = viewed.file->read_line_view(size);
      auto [piece, end] = next_piece();
      ASSERT_EQ(std::string(view.data, view.length), piece);
      ASSERT_EQ(view.reached_end, end);
      if (end) break;
      at_line_start = !piece.empty() && piece.back() == '\n';
    }
  }
}

// Lists of entries, most of them for other numbers, some for the caller's,
// with CR LF and bare line ends, long lines and the odd Ctrl-Z.
std::string random_lockout_list(std::mt19937& random, std::size_t lines) {
  static const char* const patterns[] = {"613-555-0123", "613-555-012",  "613", "819-555-0123",
                                         "613-5?5-0123", "613-555-0124", "",    "6"};
  static const char* const line_ends[] = {"\r\n", "\r\n", "\n", "\r", " note\r\n", "\r\r\n"};
  std::string list;
  for (std::size_t n = 0; n < lines; ++n) {
    unsigned roll = random() % 1000;
    std::string line = roll < 20    ? std::string(120 + random() % 40, '6')
                       : roll < 30  ? std::string(random() % 6, ' ')
                       : roll < 985 ? "    !" + std::to_string(200 + random() % 700) + "-555-0123"
                                    : std::string(random() % 2 ? "CODE" : "    ") +
                                          (random() % 2 ? "!" : " ") + patterns[random() % 8];
    if (!line.empty() && random() % 50 == 0) line[random() % line.size()] = '\0';
    list += line + line_ends[random() % 6];
    if (random() % 3000 == 0) list += '\x1A';
  }
  return list;
}

// The first entry that applies, found with lines passed over where they
// lie, is the one a piece-by-piece read finds, with its place in the file.
TEST(LineView, LockoutLinesPassedOverFindTheEntryOfAPieceByPieceRead) {
  std::mt19937 random(155);
  const char* numbers[] = {"613-555-0123", "819-555-0123", "613-555-01 3", "", "?"};
  for (int round = 0; round < 300; ++round) {
    std::string list = random_lockout_list(random, round < 200 ? random() % 40 : 3000);
    for (const char* number : numbers) {
      SCOPED_TRACE("round " + std::to_string(round) + " number " + number);
      platform::OpenResult by_piece = platform::open_memory_file(list, true);
      platform::OpenResult passing = platform::open_memory_file(list, true);
      ringsec::LockoutListReader reader(*by_piece.file);
      ringsec::LockoutMatch expected;
      platform::LineView piece;
      while (reader.next_piece(piece)) {
        if (!ringsec::lockout_piece_applies(piece.data, piece.length, number)) continue;
        char line[ringsec::LOCKOUT_LINE_SIZE] = {};
        std::memcpy(line, piece.data, piece.length);
        ringsec::LockoutEntry entry = ringsec::cut_lockout_line(line, piece.length);
        expected = {true,          reader.line_number(), reader.continuation(), reader.offset(),
                    entry.warning, entry.code,           entry.pattern};
        break;
      }
      ringsec::LockoutMatch found = ringsec::find_lockout_entry(*passing.file, number);
      ASSERT_EQ(found.found, expected.found);
      ASSERT_EQ(found.line_number, expected.line_number);
      ASSERT_EQ(found.continuation, expected.continuation);
      ASSERT_EQ(found.offset, expected.offset);
      ASSERT_EQ(found.warning, expected.warning);
      ASSERT_EQ(found.code, expected.code);
      ASSERT_EQ(found.pattern, expected.pattern);
    }
  }
}

// Every line a former-user scan selects, with its line number, is the one
// a piece-by-piece read selects.
TEST(LineView, FormerUserLinesPassedOverSelectThePiecesOfAPieceByPieceRead) {
  std::mt19937 random(156);
  const std::string numbers[] = {"613-555-0123", "555", "3\n", "3\r", "A"};
  for (int round = 0; round < 300; ++round) {
    std::string list = round < 200 ? list_text(random, random() % 40) : list_text(random, 3000);
    // The number, whole and cut short, in some lines.
    for (std::size_t at = 0; at + 12 < list.size(); at += 1 + random() % 4000) {
      list.replace(at, 12, random() % 4 ? "613-555-0123" : "613-555\r\n012");
    }
    // Lines of 16 bytes, one line feed in every column of 16, for long.
    if (round % 50 == 0) list = std::string(5000 * 16, 'A') + list;
    for (std::size_t at = 15; round % 50 == 0 && at < 5000 * 16; at += 16) list[at] = '\n';
    for (const std::string& number : numbers) {
      SCOPED_TRACE("round " + std::to_string(round) + " number " + number);
      platform::OpenResult by_piece = platform::open_memory_file(list, true);
      platform::OpenResult passing = platform::open_memory_file(list, true);
      std::vector<std::pair<unsigned, std::string>> expected, found;
      unsigned line_number = 0;
      bool at_line_start = true;
      for (;;) {
        platform::LineView piece = by_piece.file->read_line_view(ringsec::FORMER_USER_LINE_SIZE);
        if (piece.reached_end) break;
        if (at_line_start) ++line_number;
        at_line_start = piece.length > 0 && piece.data[piece.length - 1] == '\n';
        if (ringsec::former_user_piece_selected(piece.data, piece.length, number.c_str(),
                                                number.size())) {
          expected.emplace_back(line_number, std::string(piece.data, piece.length));
        }
      }
      ringsec::FormerUserScan scan(*passing.file, number.c_str());
      platform::LineView piece;
      while (scan.next(piece))
        found.emplace_back(scan.line_number(), std::string(piece.data, piece.length));
      ASSERT_EQ(found, expected);
    }
  }
}

// A record told apart where it lies is one that decoding finds neither
// matching nor corrupt: phone fields of every length byte around the
// limit, holding the number, a part of it, more, or a NUL after it.
TEST(LineView, AUserRecordPassedOverIsOneThatDecodesAsNoMatch) {
  std::mt19937 random(157);
  const std::string number = "613-555-0123";
  const std::string texts[] = {
      number,        number + "4", number.substr(0, 11), "", number + std::string(1, '\0') + "99",
      "813-555-0123"};
  for (unsigned type = 0; type < 5; ++type) {
    const ringsec::UserFileLayout& layout = *ringsec::user_file_layout_of(type);
    for (int round = 0; round < 4000; ++round) {
      // Where the record lies, the bytes after its read size are the rest of it.
      std::uint8_t record[ringsec::RECORD_BUFFER_SIZE + 16];
      for (std::uint8_t& byte : record) byte = static_cast<std::uint8_t>(random());
      for (int at : {layout.first_phone_at, layout.second_phone_at}) {
        const std::string& text = texts[random() % 6];
        std::size_t room = std::min<std::size_t>(layout.read_size - at - 1, text.size());
        std::memcpy(record + at + 1, text.data(), room);
        record[at] = static_cast<std::uint8_t>(
            random() % 3 == 0 ? layout.phone_limit - 1 + random() % 3 : text.size() + random() % 2);
      }
      std::uint8_t copy[ringsec::RECORD_BUFFER_SIZE] = {};
      std::memcpy(copy, record, layout.read_size);
      if (!ringsec::user_record_passes(layout, record, number.c_str(), number.size())) continue;
      ringsec::UserRecordView view = ringsec::decode_user_record(layout, copy, number.c_str());
      ASSERT_FALSE(view.matched) << "type " << type << " round " << round;
      ASSERT_EQ(view.corrupt, ringsec::UserField::None) << "type " << type << " round " << round;
    }
  }
}

}  // namespace
