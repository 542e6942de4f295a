// Reading a user file many records to a read: every record the scan
// examines holds the same bytes as a read of that record alone would give,
// and the scan ends where one read per record would end it. A record read
// again to be sure of it ends up as the file holds it once it stands still.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_file.h"
#include "records/user_file.h"
#include "records/user_file_layout.h"

namespace ringsec {
namespace {

class UserRecordReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("ringsec-reader-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { std::filesystem::remove(path_); }

  void write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }

  // Every record the reader gives, until it gives none, checked against
  // the file's own bytes; returns how many.
  long read_all(const UserFileLayout& layout, const std::string& bytes) {
    platform::OpenResult file = platform::open_host_file(
        path_.string(), platform::OpenMode::ReadBinary, platform::Sharing::DenyNone);
    EXPECT_TRUE(file);
    UserRecordReader reader(*file.file, layout);
    std::uint8_t record[RECORD_BUFFER_SIZE];
    long index = 0;
    for (; index <= LAST_RECORD_INDEX; ++index) {
      std::memset(record, 0, sizeof record);
      if (!reader.read(index, record)) break;
      std::string got(reinterpret_cast<const char*>(record), layout.read_size);
      EXPECT_EQ(got, bytes.substr(index * layout.record_size, layout.read_size)) << index;
      for (std::size_t i = layout.read_size; i < RECORD_BUFFER_SIZE; ++i) {
        EXPECT_EQ(record[i], 0) << "padding of record " << index;
      }
    }
    return index;
  }

  std::filesystem::path path_;
};

std::string numbered_records(const UserFileLayout& layout, long count) {
  std::string bytes;
  for (long k = 0; k < count; ++k) {
    std::string record(layout.record_size, static_cast<char>('A' + k % 26));
    std::string tag = std::to_string(k);
    // Copied, not replace()d: GCC 12's -Wrestrict misjudges replace() here.
    std::copy(tag.begin(), tag.end(), record.begin());
    std::copy(tag.begin(), tag.end(),
              record.begin() + static_cast<long>(layout.read_size - tag.size()));
    bytes += record;
  }
  return bytes;
}

TEST_F(UserRecordReaderTest, GivesEachRecordAndStopsAtAShortLastOne) {
  for (unsigned type = 0; type < 5; ++type) {
    const UserFileLayout& layout = *user_file_layout_of(type);
    // Across several batches, with a last record of exactly read_size
    // bytes (examined), then one byte short of it (not examined).
    std::string bytes = numbered_records(layout, 200);
    std::string cut = bytes.substr(0, 199 * layout.record_size + layout.read_size);
    write(cut);
    EXPECT_EQ(read_all(layout, cut), 200) << "type " << type;
    cut.pop_back();
    write(cut);
    EXPECT_EQ(read_all(layout, cut), 199) << "type " << type;
    write("");
    EXPECT_EQ(read_all(layout, ""), 0) << "type " << type;
  }
}

TEST_F(UserRecordReaderTest, ReadsUpToRecord32767WithTheLastBatchCutThere) {
  const UserFileLayout& layout = *user_file_layout_of(3);
  std::string bytes = numbered_records(layout, LAST_RECORD_INDEX + 3);
  write(bytes);
  EXPECT_EQ(read_all(layout, bytes), LAST_RECORD_INDEX + 1);
}

// The BBS's write of record 1 had reached half of it when the batch was
// read; by the second look it is done.
TEST_F(UserRecordReaderTest, AReadAgainGivesTheRecordAsItStandsOnceWritten) {
  const UserFileLayout& layout = *user_file_layout_of(0);
  std::string old_file = numbered_records(layout, 3);
  std::string new_record(layout.record_size, 'N');
  std::string torn = old_file;
  torn.replace(layout.record_size, layout.read_size / 2, new_record, 0, layout.read_size / 2);
  struct Case {
    const char* what;
    std::string read_first;  // the file as read() saw it
    std::string then;        // the file when read_settled looks
    bool whole;
    std::string settled;  // what read_settled gives record 1
  };
  std::string new_file = old_file;
  new_file.replace(layout.record_size, layout.record_size, new_record);
  const Case cases[] = {
      {"torn, then written", torn, new_file, true, new_file.substr(layout.record_size)},
      {"unchanged", old_file, old_file, true, old_file.substr(layout.record_size)},
      {"cut short", old_file, old_file.substr(0, layout.record_size + layout.read_size - 1), false,
       ""},
  };
  for (const Case& c : cases) {
    write(c.read_first);
    platform::OpenResult file = platform::open_host_file(
        path_.string(), platform::OpenMode::ReadBinary, platform::Sharing::DenyNone);
    ASSERT_TRUE(file);
    UserRecordReader reader(*file.file, layout);
    std::uint8_t record[RECORD_BUFFER_SIZE] = {};
    ASSERT_TRUE(reader.read(0, record));
    ASSERT_TRUE(reader.read(1, record));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), layout.read_size),
              c.read_first.substr(layout.record_size, layout.read_size))
        << c.what;
    std::filesystem::resize_file(path_, 0);  // the same file, as the BBS keeps it open
    {
      std::ofstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
      out << c.then;
    }
    record[0] ^= 0xFF;  // decoding changes the buffer; the second look does not rely on it
    EXPECT_EQ(reader.read_settled(1, record), c.whole) << c.what;
    if (c.whole) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), layout.read_size),
                c.settled.substr(0, layout.read_size))
          << c.what;
      for (std::size_t i = layout.read_size; i < RECORD_BUFFER_SIZE; ++i) {
        EXPECT_EQ(record[i], 0) << c.what << ": padding";
      }
    }
  }
}

}  // namespace
}  // namespace ringsec
