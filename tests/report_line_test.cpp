// The report at the end of the phone log, and where its annotation goes.
#include "callerid/report_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "run/run_state.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

class ReportTailTest : public testing::Installation {
 public:
  ReportTail tail_of(const std::string& bytes) {
    write_file("PHONE.LOG", bytes);
    auto opened = platform::current().open_file("PHONE.LOG", platform::OpenMode::UpdateText,
                                                platform::Sharing::DenyWrite);
    EXPECT_TRUE(opened);
    return read_report_tail(*opened.file);
  }
};

struct TailCase {
  const char* name;
  std::string log;
  std::string report;
  bool annotated;
  std::int64_t from_end;  // annotation position, counted back from the end
};

class Tail : public ReportTailTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(Tail, TakesTheLastLine) {
  const TailCase& c = GetParam();
  ReportTail tail = tail_of(c.log);
  EXPECT_EQ(std::string(tail.line), c.report);
  EXPECT_EQ(tail.annotated, c.annotated);
  EXPECT_EQ(tail.annotate_at, static_cast<std::int64_t>(c.log.size()) - c.from_end);
}

std::string big_log() {
  return std::string(19995, 'x') + "\r\nABC\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tail,
    ::testing::Values(
        TailCase{"twenty_thousand_bytes", big_log(), "ABC", false, 2},
        TailCase{"empty_log", "", "", false, 0},
        TailCase{"empty_last_line", "ABC\r\n\r\n", "", false, 2},
        TailCase{"no_line_end", "OLD\r\nNEW REPORT", "NEW REPORT", false, 0},
        TailCase{"bare_line_feed", "OLD\r\nNEW\n", "NEW", false, 1},
        TailCase{"one_byte", "N", "N", false, 0}, TailCase{"one_line_feed", "\n", "", false, 1},
        TailCase{"long_line_keeps_its_last_piece",
                 std::string(127, 'a') + std::string(20, 'b') + "\r\n", std::string(20, 'b'), false,
                 2},
        TailCase{"line_of_exactly_127", std::string(127, 'c') + "\r\n", "", false, 2},
        TailCase{"nul_ends_the_report", std::string("AB\0CD\r\n", 7), "AB", false, 2},
        TailCase{"byte_255_is_report_text",
                 "A\xFF"
                 "B\xFF\r\n",
                 "A\xFF"
                 "B\xFF",
                 false, 2},
        TailCase{"annotated", "REPORT\xDB *NO ENTER*\r\n", "REPORT\xDB *NO ENTER*", true, 2},
        TailCase{"mark_before_the_last_piece",
                 std::string(100, 'r') + "\xDB" + std::string(150, 's') + "\r\n",
                 std::string(124, 's'), true, 2},
        TailCase{"mark_on_an_earlier_line_only", "R1\xDB *NEW*\r\nR2\r\n", "R2", false, 2},
        // The end-of-file mark and what follows it are written over.
        TailCase{"ctrl_z_after_the_line_end", "R1\r\nR2\r\n\x1A", "R2", false, 3},
        TailCase{"ctrl_z_right_after_the_report", "R1\r\nR2\x1A", "R2", false, 1},
        TailCase{"ctrl_z_after_a_bare_line_feed", "R1\r\nR2\n\x1A", "R2", false, 2},
        TailCase{"bytes_after_the_ctrl_z", "R1\r\nR2\r\n\x1AR3\r\n", "R2", false, 7},
        TailCase{"annotated_before_a_ctrl_z", "R1\xDB *NEW*\r\n\x1A", "R1\xDB *NEW*", true, 3}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReportTailTest, AGigabyteLogIsReadFromItsLast256Bytes) {
  write_file("PHONE.LOG", "");
  int fd = ::open(path("PHONE.LOG").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::int64_t size = std::int64_t{1} << 30;
  ASSERT_EQ(::ftruncate(fd, size - 8), 0);  // sparse: zeros before the report
  ASSERT_EQ(::pwrite(fd, "\nCALL\r\n", 7, size - 8), 7);
  ::close(fd);
  auto opened = platform::current().open_file("PHONE.LOG", platform::OpenMode::UpdateText,
                                              platform::Sharing::DenyWrite);
  ASSERT_TRUE(opened);
  ReportTail tail = read_report_tail(*opened.file);
  EXPECT_STREQ(tail.line, "CALL");
  EXPECT_EQ(tail.annotate_at, size - 3);
}

// The report is used from the moment it is read: a run that dies before the
// end of its call (killed, out of memory) leaves it marked, so the next run
// refuses it and never screens the next caller as this one. The mark goes
// where the annotation will, over the report's line end.
TEST_F(ReportTailTest, ReadingTheReportMarksItUsedAtOnce) {
  struct Case {
    const char* what;
    std::string log;
    std::string after;
  } cases[] = {
      {"CR LF", "R1\xDB *NEW*\r\nR2\r\n", "R1\xDB *NEW*\r\nR2\xDB\n"},
      {"bare line feed", "R1\r\nR2\n", "R1\r\nR2\xDB"},
      {"no line end", "R1\r\nR2", "R1\r\nR2\xDB"},
      {"Ctrl-Z after the line end", "R1\r\nR2\r\n\x1A", "R1\r\nR2\xDB\n\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("PHONE.LOG", c.log);
    phone_log =
        platform::current()
            .open_file("PHONE.LOG", platform::OpenMode::UpdateText, platform::Sharing::DenyWrite)
            .file;
    ASSERT_TRUE(phone_log);
    read_report_line();
    EXPECT_STREQ(report_line, "R2");
    phone_log.reset();  // as a run killed here leaves it
    EXPECT_EQ(read_file("PHONE.LOG"), c.after);
    EXPECT_TRUE(tail_of(c.after).annotated);
  }
}

}  // namespace
}  // namespace ringsec
