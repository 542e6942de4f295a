// DOS files on this machine: replacing a file, the sharing modes between two
// programs, what is no regular file, and a write cut short.
#include "platform/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/posix_platform.h"
#include "tests/support/posix_fixtures.h"

namespace ringsec::testing {
namespace {

TEST(DosFileReplace, RefusesAFileAnotherProgramHoldsLocked) {
  TempDir dir;
  fs::path file = dir.path / "RINGSEC.CFG";
  std::ofstream(file, std::ios::binary) << "old";
  int holder = ::open(file.c_str(), O_RDWR);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  auto locked = platform::open_host_file(file.string(), platform::OpenMode::ReplaceBinary,
                                         platform::Sharing::DenyWrite);
  EXPECT_FALSE(locked);
  EXPECT_EQ(locked.error.kind, platform::FaultKind::SharingViolation);
  ::close(holder);

  auto free = platform::open_host_file(file.string(), platform::OpenMode::ReplaceBinary,
                                       platform::Sharing::DenyWrite);
  ASSERT_TRUE(free);
  ASSERT_TRUE(free.file->write("new", 3));
  ASSERT_TRUE(free.file->commit());
  EXPECT_EQ(read_file(file), "new");
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path)) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

// A replacement keeps the old file as the backup asked for, and while one is
// open no second replacement in that folder begins: two editors never lose
// each other's change.
TEST(DosFileReplace, KeepsABackupAndTakesOneReplacementAtATime) {
  TempDir dir;
  fs::path file = dir.path / "RINGSEC.DAT";
  std::ofstream(file, std::ios::binary) << "first";
  std::ofstream(dir.path / "RINGSEC.BAK", std::ios::binary) << "older";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  auto first = platform::open_host_file(file.string(), platform::OpenMode::ReplaceBinary,
                                        platform::Sharing::DenyWrite);
  ASSERT_TRUE(first);
  auto second = platform::open_host_file(file.string(), platform::OpenMode::ReplaceBinary,
                                         platform::Sharing::DenyWrite);
  EXPECT_FALSE(second);
  EXPECT_EQ(second.error.kind, platform::FaultKind::SharingViolation);

  ASSERT_TRUE(first.file->write("second", 6));
  ASSERT_TRUE(first.file->commit("RINGSEC.BAK"));
  EXPECT_EQ(read_file(file), "second");
  EXPECT_EQ(read_file(dir.path / "RINGSEC.BAK"), "first");
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  first.file.reset();

  auto third = platform::open_host_file(file.string(), platform::OpenMode::ReplaceBinary,
                                        platform::Sharing::DenyWrite);
  EXPECT_TRUE(third);
}

// Run in a process of its own as an ordinary user: root may write any file.
TEST(DosFileReplace, RefusesAReadOnlyFile) {
  TempDir dir;
  fs::path file = dir.path / "RINGSEC.CFG";
  std::ofstream(file, std::ios::binary) << "old";
  fs::permissions(dir.path, fs::perms::all);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(2);
    auto result = platform::open_host_file(file.string(), platform::OpenMode::ReplaceBinary,
                                           platform::Sharing::DenyNone);
    _exit(!result && result.error.kind == platform::FaultKind::Denied ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = wait_exit(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(file), "old");
}

// Two programs on one file: the second open fails exactly where DOS's
// sharing rules refuse it, that is when both deny writing and either one
// writes. Replacing a file asks for it as a writer.
TEST(DosFileSharing, SecondOpenFailsWhereBothDenyWriteAndOneWrites) {
  struct Open {
    const char* name;
    platform::OpenMode mode;
    platform::Sharing sharing;
    bool writes;
  };
  using platform::OpenMode;
  using platform::Sharing;
  const Open opens[] = {
      {"read, deny-write", OpenMode::ReadText, Sharing::DenyWrite, false},
      {"update, deny-write", OpenMode::UpdateText, Sharing::DenyWrite, true},
      {"append, deny-write", OpenMode::AppendText, Sharing::DenyWrite, true},
      {"read, deny-none", OpenMode::ReadBinary, Sharing::DenyNone, false},
      {"update, deny-none", OpenMode::UpdateText, Sharing::DenyNone, true},
  };
  TempDir dir;
  fs::path file = dir.path / "BBS.LOG";
  std::ofstream(file, std::ios::binary) << "log\r\n";
  for (const Open& first : opens) {
    // The first program holds the file until told to end.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    std::fflush(stdout);
    pid_t holder = fork();
    if (holder == 0) {
      auto held = platform::open_host_file(file.string(), first.mode, first.sharing);
      char byte = held ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1) _exit(2);
      if (::read(done[0], &byte, 1) < 0) _exit(3);
      _exit(0);
    }
    ASSERT_GT(holder, 0);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y') << first.name;
    std::vector<Open> seconds(std::begin(opens), std::end(opens));
    seconds.push_back({"replace, deny-write", OpenMode::ReplaceBinary, Sharing::DenyWrite, true});
    for (const Open& second : seconds) {
      bool refused = first.sharing == Sharing::DenyWrite && second.sharing == Sharing::DenyWrite &&
                     (first.writes || second.writes);
      auto opened = platform::open_host_file(file.string(), second.mode, second.sharing);
      EXPECT_EQ(!opened, refused) << first.name << ", then " << second.name;
      if (refused) {
        EXPECT_EQ(opened.error.kind, platform::FaultKind::SharingViolation);
      }
    }
    ASSERT_EQ(::write(done[1], "x", 1), 1);
    EXPECT_EQ(WEXITSTATUS(wait_exit(holder)), 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  }
  EXPECT_EQ(read_file(file), "log\r\n");
}

// A FIFO or a device in a file's place must never hold the call: the open
// does not wait for a writer, and what it finds is no file.
TEST(DosFileOpen, WhatIsNoRegularFileCannotBeOpened) {
  TempDir dir;
  fs::path fifo = dir.path / "RINGSEC.DAT";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::path endless = dir.path / "USERS.BBS";
  fs::create_symlink("/dev/zero", endless);
  fs::path folder = dir.path / "FOLDER";
  fs::create_directory(folder);
  using platform::OpenMode;
  for (const fs::path& path : {fifo, endless, folder}) {
    for (OpenMode mode : {OpenMode::ReadBinary, OpenMode::ReadText, OpenMode::AppendText,
                          OpenMode::UpdateText, OpenMode::ReplaceBinary}) {
      auto opened = platform::open_host_file(path.string(), mode, platform::Sharing::DenyWrite);
      EXPECT_FALSE(opened) << path << " mode " << static_cast<int>(mode);
      EXPECT_EQ(opened.error.kind, platform::FaultKind::NotAFile) << path;
    }
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(endless));
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path)) entries += entry.exists() ? 1 : 0;
  EXPECT_EQ(entries, 4u);  // dosdevices and the three, nothing beside them
}

// Under a file-size limit a write is cut short; the platform ignores the
// limit's signal, and the file is put back as it was before that write:
// an appended record leaves no part of itself, and a write over a line end
// puts the line end back. A write that fits then goes through.
TEST(DosFileWrite, WriteCutShortPutsTheFileBack) {
  TempDir dir;
  std::ofstream(dir.path / "BBS.LOG", std::ios::binary) << "\r\n12/22 10:30";
  std::ofstream(dir.path / "PHONE.LOG", std::ios::binary) << "REPORT ONE\r\n";
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no console to make raw
    rlimit limit{20, 20};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    platform::PosixPlatform p(dir.path.string());
    using platform::OpenMode;
    auto bbs = p.open_file("BBS.LOG", OpenMode::AppendText, platform::Sharing::DenyWrite);
    auto phone = p.open_file("PHONE.LOG", OpenMode::UpdateText, platform::Sharing::DenyWrite);
    if (!bbs || !phone) _exit(3);
    if (bbs.file->write_text(" 613-555-0123\n") || !bbs.file->write_failed()) _exit(4);
    if (std::strcmp(bbs.file->write_error_text(), std::strerror(EFBIG)) != 0) _exit(5);
    if (!phone.file->seek(10) || phone.file->write_text("\xdb 613-555-0123\n")) _exit(6);
    if (!phone.file->seek(10) || !phone.file->write_text("\xdb *NEW*\n")) _exit(7);
    p.exit_process(0);
  }
  ASSERT_GT(pid, 0);
  int status = wait_exit(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(dir.path / "BBS.LOG"), "\r\n12/22 10:30");
  EXPECT_EQ(read_file(dir.path / "PHONE.LOG"), "REPORT ONE\xdb *NEW*\r\n");
}

}  // namespace
}  // namespace ringsec::testing
