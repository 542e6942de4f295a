#include "locking/list_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/posix_fixtures.h"

namespace ringsec::locking {
namespace {

using ringsec::testing::read_file;
using ringsec::testing::TempDir;
namespace fs = std::filesystem;

// Waits that pass at once, counted.
struct VirtualWaits {
  std::uint64_t now = 0;
  unsigned pauses = 0;
  unsigned stop_after = 0;  // pauses before the sysop asks for a stop; 0: never
  Waits waits() {
    return Waits{[this] { return now; },
                 [this](unsigned ms) {
                   now += ms;
                   ++pauses;
                 },
                 [this] { return stop_after != 0 && pauses >= stop_after; }};
  }
};

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The nodes share one list through links: the file they lead to is
// replaced, the links stay links, and the old list is kept beside it.
TEST(ListFile, ReplacesTheFileALinkLeadsToAndKeepsTheOldOneBesideIt) {
  TempDir dir;
  fs::create_directory(dir.path / "shared");
  fs::create_directory(dir.path / "node");
  write_bytes(dir.path / "shared" / "RINGSEC.DAT", "old\r\n");
  fs::permissions(dir.path / "shared" / "RINGSEC.DAT",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("../shared/RINGSEC.DAT", dir.path / "node" / "RINGSEC.DAT");
  VirtualWaits clock;
  HeldList held =
      hold_list(platform::Installation::open((dir.path / "node").string()), clock.waits());
  ASSERT_TRUE(held) << held.problem;
  EXPECT_TRUE(held.existed);
  EXPECT_EQ(held.bytes, "old\r\n");
  EXPECT_FALSE(replace_list(held, "new\r\n"));
  EXPECT_TRUE(fs::is_symlink(dir.path / "node" / "RINGSEC.DAT"));
  EXPECT_EQ(read_file(dir.path / "shared" / "RINGSEC.DAT"), "new\r\n");
  EXPECT_EQ(read_file(dir.path / "shared" / LIST_BACKUP), "old\r\n");
  EXPECT_FALSE(fs::exists(dir.path / "node" / LIST_BACKUP));
  EXPECT_EQ(fs::status(dir.path / "shared" / "RINGSEC.DAT").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A second editor waits for the first one's replacement, a few seconds at
// most, and then changes nothing; a list read meanwhile is the old one.
TEST(ListFile, ASecondReplacementWaitsBoundedAndGivesUp) {
  TempDir dir;
  write_bytes(dir.path / "RINGSEC.DAT", "old\r\n");
  VirtualWaits first_clock, second_clock;
  HeldList first = hold_list(platform::Installation::open(dir.path.string()), first_clock.waits());
  ASSERT_TRUE(first);
  HeldList second =
      hold_list(platform::Installation::open(dir.path.string()), second_clock.waits());
  EXPECT_FALSE(second);
  EXPECT_NE(second.problem.find("held by another program"), std::string::npos) << second.problem;
  EXPECT_EQ(second_clock.now, LIST_HELD_WAIT_MS);
  EXPECT_EQ(second_clock.pauses, LIST_HELD_WAIT_MS / LIST_HELD_RETRY_MS);
  EXPECT_EQ(
      read_list_file(platform::Installation::open(dir.path.string()), second_clock.waits()).bytes,
      "old\r\n");
  EXPECT_FALSE(replace_list(first, "new\r\n"));
  EXPECT_EQ(read_file(dir.path / "RINGSEC.DAT"), "new\r\n");
}

// A node reading the list holds it for a moment: the replacement waits it
// out and goes on.
TEST(ListFile, WaitsOutANodeReadingTheList) {
  TempDir dir;
  write_bytes(dir.path / "RINGSEC.DAT", "old\r\n");
  int reader = ::open((dir.path / "RINGSEC.DAT").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_SH), 0);
  VirtualWaits clock;
  Waits waits = clock.waits();
  Waits releasing{waits.now_ms,
                  [&](unsigned ms) {
                    waits.pause_ms(ms);
                    if (clock.pauses == 3) ::close(reader);
                  },
                  waits.stopped};
  HeldList held = hold_list(platform::Installation::open(dir.path.string()), releasing);
  ASSERT_TRUE(held) << held.problem;
  EXPECT_EQ(clock.pauses, 3u);
  EXPECT_FALSE(replace_list(held, "new\r\n"));
  EXPECT_EQ(read_file(dir.path / "RINGSEC.DAT"), "new\r\n");
}

// A stop asked for while another program holds the list ends the wait
// then, not at its bound, and changes nothing.
TEST(ListFile, AStopAskedForEndsTheWaitForTheList) {
  TempDir dir;
  write_bytes(dir.path / "RINGSEC.DAT", "old\r\n");
  int reader = ::open((dir.path / "RINGSEC.DAT").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_SH), 0);
  VirtualWaits clock;
  clock.stop_after = 2;
  HeldList held = hold_list(platform::Installation::open(dir.path.string()), clock.waits());
  ::close(reader);
  EXPECT_FALSE(held);
  EXPECT_EQ(held.problem, "stopped by a signal while RINGSEC.DAT was held by another program");
  EXPECT_EQ(clock.pauses, 2u);
  EXPECT_EQ(read_file(dir.path / "RINGSEC.DAT"), "old\r\n");
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    EXPECT_TRUE(entry.path().filename() == "RINGSEC.DAT" || entry.path().filename() == "dosdevices")
        << "left behind: " << entry.path();
  }
}

TEST(ListFile, AMissingListIsMadeALinkToNothingIsNot) {
  TempDir dir;
  VirtualWaits clock;
  HeldList held = hold_list(platform::Installation::open(dir.path.string()), clock.waits());
  ASSERT_TRUE(held);
  EXPECT_FALSE(held.existed);
  EXPECT_FALSE(replace_list(held, "     613-555-0123\r\n"));
  EXPECT_EQ(read_file(dir.path / "RINGSEC.DAT"), "     613-555-0123\r\n");
  EXPECT_FALSE(fs::exists(dir.path / LIST_BACKUP));

  TempDir other;
  fs::create_symlink("nowhere/RINGSEC.DAT", other.path / "RINGSEC.DAT");
  HeldList dangling = hold_list(platform::Installation::open(other.path.string()), clock.waits());
  EXPECT_FALSE(dangling);
  EXPECT_TRUE(fs::is_symlink(other.path / "RINGSEC.DAT"));
}

}  // namespace
}  // namespace ringsec::locking
