// The resident program's mailbox: a file it owns, mapped shared, never
// created, grown or truncated.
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

TEST(Mailbox, MapsAnExistingFileSharedWithoutChangingItsSize) {
  TempDir dir;
  fs::path file = dir.path / "area";
  std::string content(204, '\0');
  content[0] = '\xFA';
  content[1] = '\xCE';
  std::ofstream(file, std::ios::binary) << content;
  // The platform finds the mailbox through this link in its dosdevices folder; the file itself may
  // lie elsewhere.
  fs::create_symlink(file, dir.path / "dosdevices" / "int65");

  platform::PosixPlatform p(dir.path.string());
  platform::MailboxArea area = p.mailbox();
  ASSERT_NE(area.data, nullptr);
  ASSERT_EQ(area.size, 204u);
  EXPECT_EQ(area.data[0], 0xFA);
  area.data[10] = 'Q';
  // Reading the file back shows that the mapping is shared: a private one would keep the write to
  // itself.
  EXPECT_EQ(read_file(file)[10], 'Q');  // visible to the program that owns it

  int fd = ::open(file.c_str(), O_WRONLY);
  // The opposite direction: a write by the owning program must show up in the area already mapped.
  ASSERT_EQ(pwrite(fd, "Z", 1, 20), 1);
  ::close(fd);
  EXPECT_EQ(area.data[20], 'Z');
  EXPECT_EQ(p.mailbox().data, area.data);  // mapped once
  EXPECT_EQ(fs::file_size(file), 204u);
}

TEST(Mailbox, AbsentUnlessARegularFileWithContent) {
  TempDir dir;
  {
    platform::PosixPlatform p(dir.path.string());
    // No int65 link exists in this folder, so there is no mailbox and the data pointer is null.
    EXPECT_EQ(p.mailbox().data, nullptr);
  }
  std::ofstream(dir.path / "empty");
  platform::MailboxMapping empty;
  EXPECT_FALSE(empty.map((dir.path / "empty").string()));
  // An empty file is refused and must not be grown to make it mappable.
  EXPECT_EQ(fs::file_size(dir.path / "empty"), 0u);
  platform::MailboxMapping directory;
  EXPECT_FALSE(directory.map(dir.path.string()));
  platform::MailboxMapping missing;
  EXPECT_FALSE(missing.map((dir.path / "missing").string()));
  EXPECT_FALSE(fs::exists(dir.path / "missing"));
  platform::MailboxMapping fifo;
  ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading alone can block until a writer comes, so map must refuse it without
  // hanging.
  EXPECT_FALSE(fifo.map((dir.path / "fifo").string()));
  EXPECT_EQ(fifo.data(), nullptr);
}

}  // namespace
}  // namespace ringsec::testing
