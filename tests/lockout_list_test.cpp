/*
 * Checks how one line of RINGSEC.DAT is cut into code, warning mark and pattern, how a pattern is
 * compared with a number, and what a call then goes through. The table cases call cut_lockout_line
 * and wildcard_match directly on a buffer. The LockoutStage tests write a list and message files,
 * set the global config and caller_number, and run check_lockout_list, which takes no arguments.
 * Results are read back from call_summary, entry_countdown and the calls machine_ recorded. A
 * warning returns to the test, while a lock or an unreadable list ends the program with 1 and so
 * needs run_to_exit.
 */
#include "records/lockout_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

using platform::TestPlatform;
using testing::Installation;

// Twelve characters with the dashes, in area code 613: a full pattern reaches column 17 of a line,
// which decides where the line feed falls.
constexpr char NUMBER[] = "613-555-0123";

struct CutCase {
  const char* name;
  std::string line;  // as one read returns it
  // When false, the fields below are left unchecked, because the test returns before reading them.
  bool is_entry;
  bool warning;
  std::string code;
  std::string pattern;
  bool matches;  // against NUMBER
};

class LockoutLineCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(LockoutLineCut, CutsAndMatches) {
  const CutCase& c = GetParam();
  // Needs room for 128 bytes at least: the longest case, CODE_127, is 127 bytes and its terminator
  // goes to index 127.
  char line[LOCKOUT_LINE_SIZE];
  // Stale bytes of an earlier, longer line must never take part.
  std::memset(line, 'Z', sizeof line);
  std::memcpy(line, c.line.data(), c.line.size());
  line[c.line.size()] = '\0';
  LockoutEntry entry = cut_lockout_line(line, c.line.size());
  ASSERT_EQ(entry.is_entry, c.is_entry);
  if (!c.is_entry) return;
  EXPECT_EQ(entry.warning, c.warning);
  // Compared as a C string, so a code that runs past column 4 shows up in full and a missing
  // terminator would bring in the Z bytes.
  EXPECT_EQ(std::string(entry.code), c.code);
  EXPECT_EQ(std::string(entry.pattern), c.pattern);
  // The number comes first and the pattern second; swapped, the wildcards would be taken as plain
  // characters.
  EXPECT_EQ(wildcard_match(NUMBER, entry.pattern), c.matches);
}

// 5 + 12 + 110 = 127 bytes with no blank in them, so the code runs to the end of the line. The
// pattern starts at column 6, hence substr(5), and matches because NUMBER ends before the x's are
// reached.
const std::string CODE_127 = "ABCDE613-555-0123" + std::string(110, 'x');

INSTANTIATE_TEST_SUITE_P(
    Lines, LockoutLineCut,
    ::testing::Values(
        CutCase{"AreaCodePrefix", "    !613\n", true, true, "", "613", true},
        CutCase{"OtherAreaCode", "    !416\n", true, true, "", "416", false},
        CutCase{"NinePrefix", "     613-555-0\n", true, false, "", "613-555-0", true},
        // The line feed falls in column 16 or 17 and is compared.
        CutCase{"TenNeverMatches", "     613-555-01\n", true, false, "", "613-555-01\n", false},
        CutCase{"ElevenNeverMatches", "     613-555-012\n", true, false, "", "613-555-012\n",
                false},
        CutCase{"TwelveMatches", "     613-555-0123\n", true, false, "", "613-555-0123\n", true},
        CutCase{"TwelveWithComment", "     613-555-0123 known pest\n", true, false, "",
                "613-555-0123 known pest\n", true},
        CutCase{"BlankInColumnsSixToFifteenEndsPattern", "     613 555-0199\n", true, false, "",
                "613", true},
        CutCase{"BlankInColumnSixteen", "     613-555-01 23\n", true, false, "", "613-555-01 23\n",
                false},
        CutCase{"BlankInColumnSeventeen", "     613-555-012 3\n", true, false, "",
                "613-555-012 3\n", false},
        CutCase{"Wildcards", "     \?\?\?-555-\?\?\?\?\n", true, false, "", "\?\?\?-555-\?\?\?\?\n",
                true},
        CutCase{"WildcardsOtherExchange", "     \?\?\?-556-\?\?\?\?\n", true, false, "",
                "\?\?\?-556-\?\?\?\?\n", false},
        CutCase{"WarningWithCode", "PEST!613\n", true, true, "PEST", "613", true},
        CutCase{"LockWithCode", "BAD  613\n", true, false, "BAD", "613", true},
        CutCase{"CodeStartingWithBlank", " BCD 613\n", true, false, "", "613", true},
        CutCase{"ControlByteEndsCode", "AB\tD 613\n", true, false, "AB", "613", true},
        // Column 5 above 32 on a lock line: the code runs on into the pattern.
        CutCase{"CodeRunsOnShort", "ABCDE613\n", true, false, "ABCDE613", "613", true},
        CutCase{"CodeRunsOnToLineEnd", "ABCDX613-555-0123\n", true, false, "ABCDX613-555-0123\n",
                "613-555-0123\n", true},
        CutCase{"CodeOf127Bytes", CODE_127, true, false, CODE_127, CODE_127.substr(5), true},
        // A line that ends after column 4 or 5 matches every number.
        CutCase{"EndsAfterColumnFour", "ABCD\n", true, false, "ABCD", "", true},
        CutCase{"EndsAfterColumnFive", "ABCD!\n", true, true, "ABCD", "", true},
        // Fewer than four characters: no entry at all.
        CutCase{"BlankLine", "\n", false, false, "", "", false},
        CutCase{"ThreeCharacters", "ABC\n", false, false, "", "", false},
        CutCase{"Empty", "", false, false, "", "", false}),
    [](const ::testing::TestParamInfo<CutCase>& param) { return std::string(param.param.name); });

// Characters are compared in step until one string runs out, so whichever is longer has its tail
// ignored. This makes a short pattern a prefix, and an empty one a match for every number.
TEST(WildcardMatch, StopsAtTheEndOfEitherString) {
  EXPECT_TRUE(wildcard_match(NUMBER, ""));
  EXPECT_TRUE(wildcard_match(NUMBER, "613-555-0123-and-more"));
  EXPECT_TRUE(wildcard_match("", "anything"));
  // A "?" stands for any character, not just a digit: here it also covers the dashes.
  EXPECT_TRUE(wildcard_match(NUMBER, "\?\?\?\?\?\?\?\?\?\?\?\?"));
  EXPECT_FALSE(wildcard_match(NUMBER, "613-555-0124"));
  // "?" is a wildcard only in the pattern.
  EXPECT_FALSE(wildcard_match("\?\?\?-555-0123", "613"));
}

TEST(MessageFilePath, JoinsDirectoryCodeAndExtension) {
  // The longest path below takes 50 + 5 + 127 + 4 = 186 characters, so 187 bytes with the
  // terminator.
  char path[MESSAGE_FILE_PATH_SIZE];
  // The text is shorter than the 50 given as the field's size, so its terminator has to end the
  // copy first.
  form_message_file_path(path, "C:\\TEXT", 50, "PEST");
  EXPECT_STREQ(path, "C:\\TEXT\\CALLPEST.CID");
  form_message_file_path(path, "C:\\TEXT", 50, "");
  EXPECT_STREQ(path, "C:\\TEXT\\CALL.CID");
  // A full directory field without its terminator and the longest code.
  char dir[50];
  std::memset(dir, 'D', sizeof dir);
  std::string code(127, 'c');
  // Nothing but the size passed ends the directory here; the code follows right after its 50th
  // byte.
  form_message_file_path(path, dir, sizeof dir, code.c_str());
  EXPECT_EQ(std::string(path), std::string(50, 'D') + "\\CALL" + code + ".CID");
}

const std::string STARS = std::string(79, '*') + "\n";
// Sent on a lock when no message file can be shown, whether or not the entry has a code.
const std::string REFUSAL =
    "    Your Number has been locked out by this system. Please do not call back.\n";

// Gives each test its own installation with a caller from NUMBER and a TEXT folder for the message
// files, but no RINGSEC.DAT: a test that wants a list writes it.
class LockoutStage : public Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    config = local_config();
    std::strcpy(caller_number, NUMBER);
    make_dir("TEXT");
  }

  // Keeps the order of the recorded calls and drops the others, such as file opens, so
  // expect_alarm can go by position.
  std::vector<TestPlatform::Event> alarm_and_pause() const {
    std::vector<TestPlatform::Event> out;
    for (const auto& e : machine_->events()) {
      if (e.call == TestPlatform::Call::Tone || e.call == TestPlatform::Call::Silence ||
          e.call == TestPlatform::Call::Wait) {
        out.push_back(e);
      }
    }
    return out;
  }

  // Counted from the first tone, the tones start at 0, 300 and 600 ms, the silence at 900 ms lasts
  // 300, and a lock's pause of 5000 ms starts at 1200. A warning has exactly these four calls and
  // no pause.
  void expect_alarm(bool with_pause) const {
    auto events = alarm_and_pause();
    // A lock goes on into the call end, which has waits of its own.
    if (with_pause) {
      // Checked before events[4] is read. A failed ASSERT leaves this helper but not the test that
      // called it.
      ASSERT_GE(events.size(), 5u);
    } else {
      ASSERT_EQ(events.size(), 4u);
    }
    const int hertz[] = {2000, 3000, 2000};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(events[i].call, TestPlatform::Call::Tone);
      EXPECT_EQ(events[i].value, hertz[i]);
      EXPECT_EQ(events[i].value2, 300);
      EXPECT_EQ(events[i].at_ms, events[0].at_ms + 300u * i);
    }
    EXPECT_EQ(events[3].call, TestPlatform::Call::Silence);
    EXPECT_EQ(events[3].value, 300);
    EXPECT_EQ(events[3].at_ms, events[0].at_ms + 900);
    if (with_pause) {
      EXPECT_EQ(events[4].call, TestPlatform::Call::Wait);
      EXPECT_EQ(events[4].value, 5000);
      EXPECT_EQ(events[4].at_ms, events[0].at_ms + 1200);
    }
  }

  // What went to the caller; the sysop's screen is kept apart in console_bytes().
  std::string caller_saw() const { return machine_->stdout_bytes(); }
};

// The 416 entry does not match, PEST does, and the third entry would match too but is not reached.
TEST_F(LockoutStage, WarningWithMessageFileShowsItAndRaisesTheCountdown) {
  write_file("RINGSEC.DAT", "    !416\r\nPEST!613\r\n    !613\r\n");
  // Lines are sent as they stand, never as a format; the last line has no
  // line feed and is neither sent nor counted.
  write_file("TEXT/CALLPEST.CID", "We know you.\r\nTry %s and %n here\r\n\r\nunfinished");
  check_lockout_list();
  EXPECT_EQ(caller_saw(), "\n" + STARS + "We know you.\nTry %s and %n here\n\n" + STARS);
  EXPECT_STREQ(call_summary.text(), " *WARN* \"PEST\"");
  // Each complete line sent adds 3 to the starting 20, the blank one included: 20 + 3 * 3 = 29.
  EXPECT_EQ(entry_countdown, 20 + 3 * 3);
  expect_alarm(false);
  EXPECT_FALSE(machine_->exit_code().has_value());
}

// The two rows of stars are still sent with nothing between them, and the countdown stays at 20 as
// no line was shown.
TEST_F(LockoutStage, WarningWithMissingMessageFileIsNotedAndGoesOn) {
  write_file("RINGSEC.DAT", "PEST!613\n");
  check_lockout_list();
  EXPECT_EQ(caller_saw(), "\n" + STARS + STARS);
  EXPECT_STREQ(call_summary.text(), " *WARN* \"PEST\" (File Not Found!)");
  EXPECT_EQ(entry_countdown, 20);
  expect_alarm(false);
}

TEST_F(LockoutStage, WarningWithBlankCodeShowsTheCallerNothing) {
  write_file("TEXT/CALL.CID", "never shown\n");
  write_file("RINGSEC.DAT", "    !613\n");
  check_lockout_list();
  EXPECT_EQ(caller_saw(), "");
  EXPECT_STREQ(call_summary.text(), " *WARN* \"\"");
  expect_alarm(false);
  // CALL.CID exists, yet a warning with a blank code does not even try to open it; a lock with a
  // blank code does.
  for (const auto& e : machine_->events_of(TestPlatform::Call::OpenFile)) {
    EXPECT_EQ(e.text, "RINGSEC.DAT");
  }
}

TEST_F(LockoutStage, CountdownRaiseSaturates) {
  std::string text;
  // 20 + 90 * 3 = 290 is more than 255; a byte that wrapped would end at 34.
  for (int i = 0; i < 90; ++i) text += "line\n";
  write_file("TEXT/CALLLONG.CID", text);
  write_file("RINGSEC.DAT", "LONG!613\n");
  check_lockout_list();
  EXPECT_EQ(entry_countdown, 255);
}

TEST_F(LockoutStage, LockWithBlankCodeUsesCallCidOrTheRefusal) {
  write_file("RINGSEC.DAT", "     613\n");
  EXPECT_EQ(run_to_exit([] { check_lockout_list(); }), 1);
  EXPECT_EQ(caller_saw(), "\n" + STARS + REFUSAL + STARS);
  // A blank code gets no "(File Not Found!)" even though CALL.CID is missing; a code whose file is
  // missing does.
  EXPECT_STREQ(call_summary.text(), " *LOCK* \"\"");
  expect_alarm(true);
  auto opens = machine_->events_of(TestPlatform::Call::OpenFile);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1].text, "TEXT\\CALL.CID");
}

TEST_F(LockoutStage, LockWithBlankCodeShowsCallCidInsteadOfTheRefusal) {
  write_file("RINGSEC.DAT", "     613\n");
  write_file("TEXT/CALL.CID", "Go away.\n");
  EXPECT_EQ(run_to_exit([] { check_lockout_list(); }), 1);
  EXPECT_EQ(caller_saw(), "\n" + STARS + "Go away.\n" + STARS);
  EXPECT_STREQ(call_summary.text(), " *LOCK* \"\"");
}

TEST_F(LockoutStage, LockWithCodeWhoseFileIsMissing) {
  write_file("RINGSEC.DAT", "BAD  613-555-0123\n");
  EXPECT_EQ(run_to_exit([] { check_lockout_list(); }), 1);
  EXPECT_EQ(caller_saw(), "\n" + STARS + REFUSAL + STARS);
  EXPECT_STREQ(call_summary.text(), " *LOCK* \"BAD\" (File Not Found!)");
  expect_alarm(true);
}

TEST_F(LockoutStage, OnlyTheFirstMatchingEntryApplies) {
  // Were the second entry applied as well, it would lock the caller and end the program.
  write_file("RINGSEC.DAT", "ONE !613\nTWO  613\n");
  check_lockout_list();
  EXPECT_STREQ(call_summary.text(), " *WARN* \"ONE\" (File Not Found!)");
}

TEST_F(LockoutStage, ShortAndBlankLinesArePassedOver) {
  // All four lines before the entry have fewer than four characters. A fourth character would make
  // an entry with an empty pattern, which matches every number and would lock the caller.
  write_file("RINGSEC.DAT", "\n\r\nAB\nXYZ\n    !613\n");
  check_lockout_list();
  EXPECT_STREQ(call_summary.text(), " *WARN* \"\"");
  EXPECT_FALSE(machine_->exit_code().has_value());
}

// The call goes on as before, and the sysop learns why the entry is idle.
TEST_F(LockoutStage, LastLineWithoutLineFeedIsNotExamined) {
  // The last line would match and lock the caller if it were examined.
  write_file("RINGSEC.DAT", "    !416\n     613");
  check_lockout_list();
  EXPECT_STREQ(call_summary.text(), "");
  EXPECT_TRUE(alarm_and_pause().empty());
  EXPECT_EQ(caller_saw(), "");
  const std::string said = "ERROR: RINGSEC.DAT's last line has no line end: it is never examined!";
  // The screen gets a bell and a mark before the text; the system log gets the bare text.
  EXPECT_EQ(machine_->console_bytes(), "\a\xFE " + said + "\r\n");
  EXPECT_EQ(machine_->system_log_lines(), std::vector<std::string>{said});
}

// The 127-byte read stops before the end of the file, yet nothing follows:
// the line is unterminated and so not examined. One byte (or a line feed)
// more, and the first 127 are a piece that counts.
TEST_F(LockoutStage, LastLineOf127WithoutLineFeedIsNotExamined) {
  const std::string entry = "    !613" + std::string(119, ' ');
  ASSERT_EQ(entry.size(), 127u);
  // None of these tails counts as more text: nothing at all, a bare carriage return, and a Ctrl-Z,
  // which ends the text so that the line feed after it does not end the line.
  for (const std::string& tail : {std::string(), std::string("\r"), std::string("\x1A") + "\n"}) {
    // Cleared so that each tail is judged by its own run.
    call_summary = CallSummary();
    write_file("RINGSEC.DAT", "    !416\n" + entry + tail);
    check_lockout_list();
    EXPECT_STREQ(call_summary.text(), "") << ::testing::PrintToString(tail);
  }
  // A longer unterminated line: its first piece is examined, its rest not.
  write_file("RINGSEC.DAT", entry + "    !613");
  check_lockout_list();
  EXPECT_STREQ(call_summary.text(), " *WARN* \"\"");
}

TEST_F(LockoutStage, LongLineIsExaminedInPieces) {
  // 300 bytes: the second piece starts at byte 128 and is cut from its
  // own column 1; the third is the tail with the line feed.
  std::string line = "    !416 " + std::string(118, 'x');
  // The first piece was 9 + 118 = 127 bytes, so NEXT begins a new read, and this piece is 127
  // bytes again.
  line += "NEXT!613 " + std::string(118, 'y');
  // Leaves 300 - 254 = 46 bytes for the third piece.
  line += std::string(300 - line.size(), 'z');
  write_file("RINGSEC.DAT", line + "\n");
  check_lockout_list();
  EXPECT_STREQ(call_summary.text(), " *WARN* \"NEXT\" (File Not Found!)");
}

TEST_F(LockoutStage, CodeOf127BytesNamesItsMessageFile) {
  // The line feed is the 128th byte: it is outside the first read, but it makes those 127 bytes a
  // piece that is examined.
  write_file("RINGSEC.DAT", CODE_127 + "\n");
  EXPECT_EQ(run_to_exit([] { check_lockout_list(); }), 1);
  EXPECT_EQ(std::string(call_summary.text()), " *LOCK* \"" + CODE_127 + "\" (File Not Found!)");
  auto opens = machine_->events_of(TestPlatform::Call::OpenFile);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1].text, "TEXT\\CALL" + CODE_127 + ".CID");
}

TEST_F(LockoutStage, NoMatchLeavesNoTrace) {
  // The second entry has the right digits but ten characters, so its line feed is compared with
  // the number's "2".
  write_file("RINGSEC.DAT", "    !416\n     613-555-01\n");
  check_lockout_list();
  EXPECT_STREQ(call_summary.text(), "");
  EXPECT_EQ(caller_saw(), "");
  EXPECT_TRUE(alarm_and_pause().empty());
}

// A list that is not there lets the call go on, unlike one that is there but cannot be read. The
// reason in brackets goes to the log and not to the screen.
TEST_F(LockoutStage, MissingListIsToldTheSysopOnly) {
  check_lockout_list();
  EXPECT_EQ(machine_->console_bytes(), "\a\xFE ERROR: Couldn't find RINGSEC.DAT!\r\n");
  EXPECT_EQ(caller_saw(), "");
  EXPECT_STREQ(call_summary.text(), "");
  EXPECT_EQ(machine_->system_log_lines(),
            std::vector<std::string>{"ERROR: Couldn't find RINGSEC.DAT! [not found]"});
}

// A list that is there but cannot be read might lock this caller out: the
// call is turned away as on an error, and the sysop hears why. A list held
// locked by a program writing it is first waited for, 2 s in steps of 100 ms.
TEST_F(LockoutStage, AListThatIsThereButCannotBeReadTurnsTheCallAway) {
  // The same text as for a missing list: the cases are told apart by the reason in the log.
  const std::string UNREAD_SCREEN = "\a\xFE ERROR: Couldn't find RINGSEC.DAT!\r\n";
  const std::string SORRY = "\n\a\xFE ERROR: Ringsentinel error! Please try calling right back!\n";
  enum Kind { Held, Folder, Dangling, Loop, ThroughAFile };
  struct Case {
    const char* what;
    Kind kind;
    const char* why;
  } cases[] = {
      {"held by another program", Held, "held locked by another program"},
      {"a folder in its place", Folder, "no right to open it, or not a regular file"},
      // The node's list shared by a link: the other node's folder moved.
      {"a link that leads nowhere", Dangling, "a link that leads nowhere"},
      {"a loop of links", Loop, "a loop of links"},
      {"a link through a file", ThroughAFile, "a file where a folder should be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh installation, since the previous one left a file, folder or link
    // named RINGSEC.DAT.
    TearDown();
    SetUp();
    int holder = -1;
    switch (c.kind) {
      case Held:
        write_file("RINGSEC.DAT", "     613\r\n");
        holder = ::open(path("RINGSEC.DAT").c_str(), O_RDWR);
        ASSERT_GE(holder, 0);
        // flock ties the lock to this open of the file, so the program's own open conflicts with
        // it even within one process.
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        break;
      case Folder:
        make_dir("RINGSEC.DAT");
        break;
      case Dangling:
        ASSERT_EQ(symlink("../node1-moved/RINGSEC.DAT", path("RINGSEC.DAT").c_str()), 0);
        break;
      case Loop:
        // The link names itself, so following it never reaches a file.
        ASSERT_EQ(symlink("RINGSEC.DAT", path("RINGSEC.DAT").c_str()), 0);
        break;
      case ThroughAFile:
        write_file("PLAIN", "");
        ASSERT_EQ(symlink("PLAIN/RINGSEC.DAT", path("RINGSEC.DAT").c_str()), 0);
        break;
    }
    EXPECT_EQ(run_to_exit([] { check_lockout_list(); }), 1);
    // Closed after the run, so the lock lasts through the whole wait; closing releases it.
    if (holder >= 0) ::close(holder);
    // Compared from the start only, as ending the call may write more after it.
    EXPECT_EQ(machine_->console_bytes().substr(0, UNREAD_SCREEN.size()), UNREAD_SCREEN);
    EXPECT_EQ(caller_saw().substr(0, SORRY.size()), SORRY);
    EXPECT_STREQ(call_summary.text(), " *RINGSEC.DAT UNREADABLE*");
    EXPECT_TRUE(error_flag);
    ASSERT_FALSE(machine_->system_log_lines().empty());
    EXPECT_EQ(machine_->system_log_lines()[0],
              std::string("ERROR: Couldn't find RINGSEC.DAT! [") + c.why + "]");
    auto opens = machine_->events_of(TestPlatform::Call::OpenFile);
    std::size_t list_opens = 0;
    for (const auto& e : opens) list_opens += e.text == "RINGSEC.DAT";
    // The held list is tried once and again after each pause: 2000 / 100 = 20 pauses, so 21 opens.
    // The other cases are given up after one open.
    EXPECT_EQ(list_opens, c.kind == Held ? 21u : 1u);
  }
}

}  // namespace
}  // namespace ringsec
