// A log rotated by copying it, then cutting from it under its lock what the
// copy holds: nothing lost, nothing twice, the phone log's last report left
// where ringsec reads it; and a writer that waited for the lock of a log
// rotated meanwhile writes to the new one.
#include "platform/log_cut.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/locked_append.h"
#include "tests/support/posix_fixtures.h"

namespace ringsec::testing {
namespace {

using platform::FaultKind;

struct Rotation {
  TempDir dir;
  fs::path log = dir.path / "PHONE.LOG";
  fs::path copy = dir.path / "PHONE.LOG.1";
  void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  platform::LogCut cut(bool keep_last_line, unsigned wait_ms = 100) {
    return platform::cut_copied_log(platform::locate_host_path(log.string()),
                                    platform::locate_host_path(copy.string()), keep_last_line,
                                    wait_ms);
  }
};

TEST(LogCut, WhatTheCopyHoldsLeavesTheLogAndNothingIsLostOrTwice) {
  const std::string A = "12/21 09:00 613-555-0100 ANN  *NEW*\r\n";
  const std::string B = "REPORT ONE\xDB annotation\r\n";
  const std::string C = "REPORT TWO\r\n";
  struct {
    const char* name;
    std::string copied;  // what the rotation copied
    std::string now;     // the log by the time it is cut
    bool keep_last_line;
    std::string log;   // afterwards
    std::string copy;  // afterwards
  } cases[] = {
      {"bbs_log_as_copied", A + A, A + A, false, "", A + A},
      // Type 0 leaves each record's line end to the next one.
      {"bbs_log_type_0", "\r\nREC1\r\nREC2", "\r\nREC1\r\nREC2", false, "", "\r\nREC1\r\nREC2"},
      {"written_after_the_copy", A, A + A, false, A, A},
      {"type_0_written_after_the_copy", "\r\nREC1", "\r\nREC1\r\nREC2", false, "\r\nREC2",
       "\r\nREC1"},
      // The phone log's last report, screened or not, stays where ringsec reads it.
      {"phone_log_keeps_its_last_report", B + C, B + C, true, C, B},
      {"phone_log_with_one_report", C, C, true, C, ""},
      // The copy caught the report before the call annotated it in place:
      // the annotated line is the log's, and the copy lets go of it.
      {"annotated_after_the_copy", B + C, B + "REPORT TWO\xDB *NO ENTER*\r\n", true,
       "REPORT TWO\xDB *NO ENTER*\r\n", B},
      // Caught marked, before the call's end wrote the annotation after the mark.
      {"marked_then_annotated", B + "REPORT TWO\xDB\n", B + "REPORT TWO\xDB *NO ENTER*\r\n", true,
       "REPORT TWO\xDB *NO ENTER*\r\n", B},
      // A line caught half written by the copy.
      {"line_half_copied", A + "12/21 09:", A + A, false, A, A},
      {"empty_copy", "", A, false, A, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rotation r;
    r.write(r.copy, c.copied);
    r.write(r.log, c.now);
    platform::LogCut cut = r.cut(c.keep_last_line);
    EXPECT_FALSE(cut.fault.failed());
    EXPECT_EQ(read_file(r.log), c.log);
    EXPECT_EQ(read_file(r.copy), c.copy);
    EXPECT_EQ(cut.kept, static_cast<std::int64_t>(c.log.size()));
  }
}

// A copy that is no copy of the log as it stands (the cut made already, a
// copy left from another rotation) is never cut against: both stay.
TEST(LogCut, ACopyOfAnotherTimeCutsNothing) {
  const std::string A = "12/20 10:30 613-555-0100 A  *NEW*\r\n";
  const std::string B = "12/21 10:30 613-555-0101 B  *NEW*\r\n";
  struct {
    const char* name;
    std::string copied, now;
  } cases[] = {
      {"cut_already", A + B, ""},
      {"cut_already_phone_log_kept_its_line", A + B, B},
      {"last_weeks_copy", "last week\r\n", A + B},
      {"no_line_shared", A, B},
      // A copy of one report, whose start another report shares.
      {"one_report_of_another_call",
       "DATE = 1222\xFFTIME = 1000\xFF"
       "5550100\xDB *NEW*\r\n",
       "DATE = 1222\xFFTIME = 1001\xFF"
       "5550101\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rotation r;
    r.write(r.copy, c.copied);
    r.write(r.log, c.now);
    platform::LogCut cut = r.cut(true);
    EXPECT_EQ(cut.fault.kind, FaultKind::Failed);
    EXPECT_EQ(cut.fault.system_error, ESTALE);
    EXPECT_EQ(read_file(r.log), c.now);
    EXPECT_EQ(read_file(r.copy), c.copied);
  }
}

TEST(LogCut, ALogHeldByACallIsLeftAsItIsAfterTheWait) {
  Rotation r;
  r.write(r.copy, "LINE\r\n");
  r.write(r.log, "LINE\r\n");
  int holder = ::open(r.log.c_str(), O_RDWR);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  platform::LogCut cut = r.cut(false, 200);
  ::close(holder);
  EXPECT_EQ(cut.fault.kind, FaultKind::SharingViolation);
  EXPECT_EQ(read_file(r.log), "LINE\r\n");
  EXPECT_EQ(read_file(r.copy), "LINE\r\n");
}

// A line written while the cut was prepared (the call held the log, and
// appended before it let go) stays in the log: the cut is made again.
TEST(LogCut, ALineWrittenWhileTheCutWasPreparedStays) {
  Rotation r;
  r.write(r.copy, "A\r\n");
  r.write(r.log, "A\r\n");
  int holder = ::open(r.log.c_str(), O_RDWR | O_APPEND);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  std::thread call([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(::write(holder, "B\r\n", 3), 3);
    ::close(holder);
  });
  platform::LogCut cut = r.cut(false, 3000);
  call.join();
  EXPECT_FALSE(cut.fault.failed());
  EXPECT_EQ(read_file(r.log), "B\r\n");
  EXPECT_EQ(read_file(r.copy), "A\r\n");
}

TEST(LogCut, TheLogKeepsItsModeAndTheRenameLeavesNoOtherFile) {
  Rotation r;
  r.write(r.copy, "A\r\nB\r\n");
  r.write(r.log, "A\r\nB\r\nC\r\n");
  fs::permissions(r.log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_FALSE(r.cut(false).fault.failed());
  EXPECT_EQ(read_file(r.log), "C\r\n");
  EXPECT_EQ(fs::status(r.log).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(r.dir.path)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u);
}

// A writer waiting for the lock while the log is rotated under it appends
// to the log that then stands at the name, not to the one moved away.
TEST(LockedAppend, AWriterThatWaitedWritesToTheLogThatNowStandsAtTheName) {
  TempDir dir;
  fs::path log = dir.path / "PHONE.LOG";
  std::ofstream(log, std::ios::binary) << "OLD\r\n";
  int holder = ::open(log.c_str(), O_RDWR);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  std::thread rotate([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    fs::rename(log, dir.path / "PHONE.LOG.1");
    std::ofstream(log, std::ios::binary) << "NEW\r\n";
    ::close(holder);
  });
  platform::LockedFile locked = platform::open_under_lock(platform::locate_host_path(log), 3000);
  rotate.join();
  ASSERT_TRUE(locked.file);
  ASSERT_FALSE(platform::append_line(*locked.file, "REPORT", 256).failed());
  locked.file.reset();
  EXPECT_EQ(read_file(log), "NEW\r\nREPORT\r\n");
  EXPECT_EQ(read_file(dir.path / "PHONE.LOG.1"), "OLD\r\n");
}

}  // namespace
}  // namespace ringsec::testing
