// The resident program's mailbox: a file it owns, read and written in
// place, never mapped, created, grown or truncated.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix_mailbox.h"
#include "platform/posix_platform.h"
#include "tests/support/posix_fixtures.h"

namespace ringsec::testing {
namespace {

TEST(Mailbox, WritesInPlaceWithoutChangingItsSize) {
  TempDir dir;
  fs::path file = dir.path / "area";
  std::string content(204, '\0');
  content[0] = '\xFA';
  content[1] = '\xCE';
  std::ofstream(file, std::ios::binary) << content;
  fs::create_symlink(file, dir.path / "dosdevices" / "int65");

  platform::PosixPlatform p(dir.path.string());
  ASSERT_EQ(p.mailbox_size(), 204u);
  unsigned char head[2];
  ASSERT_TRUE(p.mailbox_read(0, head, 2));
  EXPECT_EQ(head[0], 0xFA);
  ASSERT_TRUE(p.mailbox_write(10, "Q", 1));
  EXPECT_EQ(read_file(file)[10], 'Q');  // seen at once by the program that owns it

  int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, "Z", 1, 20), 1);
  char seen = 0;
  ASSERT_TRUE(p.mailbox_read(20, &seen, 1));
  EXPECT_EQ(seen, 'Z');
  EXPECT_FALSE(p.mailbox_write(200, "12345", 5));  // past its end: nothing written
  EXPECT_EQ(fs::file_size(file), 204u);

  // Cut short by its owner: a write beyond the new end is refused, and no
  // signal comes (a mapping would have died of SIGBUS).
  ASSERT_EQ(ftruncate(fd, 8), 0);
  ::close(fd);
  EXPECT_EQ(p.mailbox_size(), 8u);
  EXPECT_FALSE(p.mailbox_write(3, "summary", 7));
  EXPECT_EQ(fs::file_size(file), 8u);
}

TEST(Mailbox, AbsentUnlessARegularFile) {
  TempDir dir;
  {
    platform::PosixPlatform p(dir.path.string());
    EXPECT_EQ(p.mailbox_size(), 0u);
    EXPECT_FALSE(p.mailbox_write(0, "x", 1));
  }
  std::ofstream(dir.path / "empty");
  platform::MailboxFile empty;
  ASSERT_TRUE(empty.open(platform::locate_host_path((dir.path / "empty").string())));
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_FALSE(empty.write(0, "x", 1));
  EXPECT_EQ(fs::file_size(dir.path / "empty"), 0u);
  platform::MailboxFile directory;
  EXPECT_FALSE(directory.open(platform::locate_host_path(dir.path.string())));
  platform::MailboxFile missing;
  EXPECT_FALSE(missing.open(platform::locate_host_path((dir.path / "missing").string())));
  EXPECT_FALSE(fs::exists(dir.path / "missing"));
  platform::MailboxFile fifo;
  ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(fifo.open(platform::locate_host_path((dir.path / "fifo").string())));
  EXPECT_EQ(fifo.size(), 0u);
}

}  // namespace
}  // namespace ringsec::testing
