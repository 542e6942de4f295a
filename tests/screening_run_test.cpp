// A whole run on the test platform: start-up failures, the probe, the end
// of the call and what it leaves in the logs and the mailbox.
#include "screening/screening_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run/call_end.h"
#include "run/exit_codes.h"
#include "run/run_state.h"
#include "screening/program_entry.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

using Call = platform::TestPlatform::Call;

constexpr const char* TITLE =
    "        RINGSENTINEL V2.52 Linux edition, for BBS sysops everywhere!\r\n\r\n"
    "READING CONFIGURATION:\r\n";
// A ZyXel report: the number comes last, so it is read from the end.
constexpr const char* REPORT =
    "TIME: 12-22 10:30\xFF"
    "CALLER NAME: JOHN DOE\xFF"
    "CALLER NUMBER: 5550123";

class Run : public testing::Installation {
 public:
  void install(std::uint8_t port = 0, std::uint8_t bbs_type = 0) {
    ConfigRecord record = local_config();
    record.modem_port = port;
    record.bbs_type = bbs_type;
    write_config(record);
    write_file("BBS.LOG", "old record");
    write_file("PHONE.LOG", std::string("earlier call\r\n") + REPORT + "\r\n");
  }
  std::string phone_log_line() const {
    std::string log = read_file("PHONE.LOG");
    return log.substr(std::strlen("earlier call\r\n"));
  }
};

// --- start-up failures: message, exit code and what each leaves behind

struct StartupCase {
  const char* name;
  void (*prepare)(Run&);
  const char* message;     // after the title
  const char* bbs_log;     // expected content; null: no file
  const char* system_log;  // the message as the system log has it
};

class Startup : public Run, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(Startup, EndsWithItsMessageAndLeavesOnlyWhatItMust) {
  const StartupCase& c = GetParam();
  c.prepare(*this);
  EXPECT_EQ(run_call(), 1);
  EXPECT_EQ(machine().console_bytes(), std::string(TITLE) + c.message);
  EXPECT_EQ(machine().system_log_lines(), std::vector<std::string>{c.system_log});
  if (c.bbs_log == nullptr) {
    EXPECT_FALSE(file_exists("BBS.LOG"));
  } else {
    EXPECT_EQ(read_file("BBS.LOG"), std::string(c.bbs_log));
  }
  EXPECT_TRUE(machine().transmitted().empty());
  EXPECT_TRUE(machine().stdout_bytes().empty());
  if (file_exists("PHONE.LOG")) {
    EXPECT_EQ(read_file("PHONE.LOG").find('\xDB'), read_file("PHONE.LOG").rfind('\xDB'));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Startup,
    ::testing::Values(
        StartupCase{"no_config", [](Run&) {},
                    "\a\xFE ERROR:Could not find configuration file RINGSEC.CFG!\r\n\r\n"
                    "Type \"RINGSEC SETUP\" to set-up configuration\r\n",
                    nullptr, "ERROR:Could not find configuration file RINGSEC.CFG! [not found]"},
        StartupCase{"incompatible_config",
                    [](Run& r) { r.write_file("RINGSEC.CFG", std::string(558, '\0')); },
                    "\a\r\nCONFIGURATION FILE IS INCOMPATIBLE! Please Delete RINGSEC.CFG!\r\n",
                    nullptr, "CONFIGURATION FILE IS INCOMPATIBLE! Please Delete RINGSEC.CFG!"},
        StartupCase{"no_serial_driver",
                    [](Run& r) {
                      ConfigRecord record = r.local_config();
                      record.modem_port = 2;
                      r.write_config(record);
                      r.machine().set_serial_answer(0);
                    },
                    "\a\xFE ERROR:NO FOSSIL DRIVER INSTALLED!", nullptr,
                    "ERROR:NO FOSSIL DRIVER INSTALLED!"},
        StartupCase{"bbs_log_unopenable",
                    [](Run& r) {
                      ConfigRecord record = r.local_config();
                      std::strcpy(record.bbs_log_path, "NODIR\\BBS.LOG");
                      r.write_config(record);
                    },
                    "\a\xFE ERROR:Couldn't open 1st LOG File! (NODIR\\BBS.LOG)\r\n", nullptr,
                    "ERROR:Couldn't open 1st LOG File! (NODIR\\BBS.LOG) [not found]"},
        StartupCase{"phone_log_missing",
                    [](Run& r) {
                      r.write_config(r.local_config());
                      r.write_file("BBS.LOG", "old");
                    },
                    "\a\xFE ERROR:Couldn't open 2nd LOG File! (PHONE.LOG)\r\n", "old\r\n",
                    "ERROR:Couldn't open 2nd LOG File! (PHONE.LOG) [not found]"},
        // A byte of the path that a terminal or the log could act on, or
        // garble, is written as its code, on the console as in the log: a
        // control byte, a C1 byte, any byte from 7Fh up.
        StartupCase{"phone_log_named_in_code_page_437",
                    [](Run& r) {
                      ConfigRecord record = r.local_config();
                      std::strcpy(record.phone_log_path, "T\x82L\x82PHONE.LOG");
                      r.write_config(record);
                      r.write_file("BBS.LOG", "old");
                    },
                    "\a\xFE ERROR:Couldn't open 2nd LOG File! (T\\x82L\\x82PHONE.LOG)\r\n",
                    "old\r\n",
                    "ERROR:Couldn't open 2nd LOG File! (T\\x82L\\x82PHONE.LOG) [not found]"},
        StartupCase{
            "bbs_log_named_with_escape_and_c1_bytes",
            [](Run& r) {
              ConfigRecord record = r.local_config();
              std::strcpy(record.bbs_log_path,
                          "NODIR\\\x1B]0;X\x07\x9B"
                          "2J.LOG");
              r.write_config(record);
            },
            "\a\xFE ERROR:Couldn't open 1st LOG File! (NODIR\\\\x1B]0;X\\x07\\x9B2J.LOG)\r\n",
            nullptr,
            "ERROR:Couldn't open 1st LOG File! (NODIR\\\\x1B]0;X\\x07\\x9B2J.LOG) [not found]"},
        StartupCase{"report_already_annotated",
                    [](Run& r) {
                      r.write_config(r.local_config());
                      r.write_file("BBS.LOG", "old");
                      r.write_file("PHONE.LOG", "TIME: 12-22 10:30 5550123\xDB *NO ENTER*\r\n");
                    },
                    "\r\n\a\xFE ERROR: Last Caller info not saved in logs!\r\n", "old\r\n",
                    "ERROR: Last Caller info not saved in logs!"}),
    [](const auto& p) { return std::string(p.param.name); });

// Root on root's own installation passes no folder that another may write:
// the log in it is a file that cannot be opened, and the system log says
// which folder kept root out.
TEST_F(Run, AsRootOnRootsInstallationALogInAFolderOthersMayWriteIsNotOpened) {
  ConfigRecord record = local_config();
  std::strcpy(record.bbs_log_path, "LOGS\\BBS.LOG");
  write_config(record);
  make_dir("Logs");
  std::filesystem::permissions(path("Logs"), std::filesystem::perms::group_write,
                               std::filesystem::perm_options::add);
  write_file("PHONE.LOG", "TIME: 12-22 10:30 5550123\r\n");
  machine().set_path_trust(platform::PathTrust::RootAlone);
  EXPECT_EQ(run_call(), 1);
  EXPECT_EQ(machine().console_bytes(),
            std::string(TITLE) + "\a\xFE ERROR:Couldn't open 1st LOG File! (LOGS\\BBS.LOG)\r\n");
  EXPECT_EQ(machine().system_log_lines(),
            (std::vector<std::string>{
                "LOGS\\BBS.LOG: not used as root: the folder Logs is writable by its group",
                "ERROR:Couldn't open 1st LOG File! (LOGS\\BBS.LOG) [not used as root: a folder or "
                "link on the way is another user's]"}));
  EXPECT_FALSE(file_exists("Logs/BBS.LOG"));
  EXPECT_FALSE(file_exists("Logs/LOGS.BBS"));
}

// A log held by another program is waited for (a rotation cuts it under
// its lock for a moment), 5 s in steps of 100 ms; held for all of it (a
// second ringsec on the node, a whole call long), the run stops there.
TEST_F(Run, ALogHeldByAnotherProgramIsWaitedForThenTheRunStops) {
  write_config(local_config());
  write_file("BBS.LOG", "");
  write_file("PHONE.LOG", "TIME: 12-22 10:30 5550123\r\n");
  int holder = ::open(path("BBS.LOG").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_EQ(run_call(), 1);
  ::close(holder);
  std::size_t opens = 0;
  for (const auto& e : machine().events_of(Call::OpenFile)) opens += e.text == "BBS.LOG";
  EXPECT_EQ(opens, 51u);
  EXPECT_EQ(machine().now_ms(), 5000u);
  EXPECT_EQ(machine().system_log_lines(),
            std::vector<std::string>{
                "ERROR:Couldn't open 1st LOG File! (BBS.LOG) [held locked by another program]"});
  EXPECT_EQ(read_file("PHONE.LOG"), "TIME: 12-22 10:30 5550123\r\n");
}

// The console learns the caller's port from the dispatch (the setup screen
// never touches one) or from the configuration, before the port is opened;
// a run that ends before it is read never tells it.
TEST_F(Run, TheConsoleLearnsThePortAtDispatchOrFromTheConfiguration) {
  auto order = [this] {
    std::vector<std::string> seen;
    for (const auto& e : machine().events()) {
      if (e.call == Call::CallerPortKnown) seen.push_back("port " + std::to_string(e.value));
      if (e.call == Call::OpenFile) seen.push_back(e.text);
      if (e.call == Call::SerialInitialise) seen.push_back("serial");
    }
    seen.resize(3);
    return seen;
  };
  auto start = [this](const char* argument) {
    char name[] = "ringsec";
    std::string arg = argument;
    char* argv[] = {name, arg.data(), nullptr};
    return run_to_exit([&] { program_main(2, argv); });
  };
  install(3);
  EXPECT_EQ(run_call(), 1);
  EXPECT_EQ(order(), (std::vector<std::string>{"RINGSEC.CFG", "port 3", "serial"}));

  restart_machine();
  machine().type_key(0x1B);
  EXPECT_EQ(start("Setup"), 1);
  EXPECT_EQ(order(), (std::vector<std::string>{"port 0", "RINGSEC.CFG", ""}));

  restart_machine();
  EXPECT_EQ(start("whatever"), 3);
  EXPECT_EQ(order(), (std::vector<std::string>{"port 0", "", ""}));
  for (bool missing : {true, false}) {
    restart_machine();
    if (missing) {
      std::remove(path("RINGSEC.CFG").c_str());
    } else {
      write_file("RINGSEC.CFG", std::string(558, '\0'));  // incompatible
    }
    EXPECT_EQ(run_call(), 1);
    EXPECT_TRUE(machine().events_of(Call::CallerPortKnown).empty());
  }
}

TEST_F(Run, AnAnnotatedReportLeavesThePhoneLogAsItWas) {
  write_config(local_config());
  std::string log = "TIME: 12-22 10:30 5550123\xDB *NO ENTER*\r\n";
  write_file("PHONE.LOG", log);
  EXPECT_EQ(run_call(), 1);
  EXPECT_EQ(read_file("PHONE.LOG"), log);
}

TEST_F(Run, NoSerialCallIsMadeInLocalMode) {
  install(0);
  EXPECT_EQ(run_call(), 1);
  for (Call call : {Call::SerialInitialise, Call::Transmit, Call::DtrLow, Call::DtrHigh,
                    Call::SerialDeinitialise}) {
    EXPECT_TRUE(machine().events_of(call).empty());
  }
}

TEST_F(Run, TheSerialDriverIsCalledWithThePortIndex) {
  install(3);
  EXPECT_EQ(run_call(), 1);
  auto init = machine().events_of(Call::SerialInitialise);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].value, 2);
  EXPECT_EQ(machine().events_of(Call::SerialDeinitialise).at(0).value, 2);
}

// --- the banner and the ANSI probe

std::string plain_banner() {
  const std::string single(20, '\xC4'), bottom(76, '\xC4'), dbl(36, '\xCD');
  return " \xDA" + single + dbl + single + "\xBF\r\n" +
         " \xB3        RINGSENTINEL V2.52 Linux edition, for BBS sysops everywhere!        \xB3\r\n"
         " \xB3                  Caller-ID Security Program for CID Modems                 \xB3\r\n"
         " \xC0" +
         bottom + "\xD9\r\n";
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(Run, ASilentTerminalGetsTheBannerWithoutEscapeSequences) {
  install(1);
  run_call();
  std::string sent = machine().transmitted();
  ASSERT_EQ(sent.substr(0, 10), "\x1B[6n\r    \r");
  EXPECT_EQ(sent.substr(10, plain_banner().size()), plain_banner());
  // Each banner line is 79 columns wide.
  for (std::size_t start = 10, line = 0; line < 4; ++line) {
    std::size_t end = sent.find("\r\n", start);
    EXPECT_EQ(end - start, 79u) << "line " << line;
    start = end + 2;
  }
}

TEST_F(Run, AnAnswerWithinTwoSecondsTurnsColourOn) {
  install(1);
  machine().caller_sends("\x1B[25;80R", 1500);
  run_call();
  std::string sent = machine().transmitted();
  EXPECT_EQ(sent.substr(10, 20), "\x1B[0m\x1B[2J \x1B[0;35m\xDA\xC4\xC4\xC4");
}

TEST_F(Run, ALateAnswerLeavesColourOffAndIsIgnored) {
  install(1);
  machine().caller_sends("\x1B[25;80R", 2001);
  EXPECT_EQ(run_call(), 1);
  EXPECT_EQ(machine().transmitted().find("\x1B[0m"), std::string::npos);
  EXPECT_NE(read_file("BBS.LOG").find("*NO ENTER*"), std::string::npos);
}

TEST_F(Run, AnRTypedLocallyDuringTheProbeTurnsColourOn) {
  install(0);
  machine().type_key('R', 100);
  run_call();
  EXPECT_EQ(machine().stdout_bytes().substr(0, 4), "\x1B[0m");
}

TEST_F(Run, CarrierLostDuringTheProbeEndsTheCallWithThatTokenAlone) {
  install(1, 1);
  machine().caller_hangs_up(1000);
  EXPECT_EQ(run_call(), 1);
  EXPECT_EQ(read_file("BBS.LOG"), "old record\r\n *LOST CD*\r\n");
  // With no time stamp yet, the annotation is the whole summary.
  EXPECT_EQ(phone_log_line(), std::string(REPORT) + "\xDB *LOST CD*\r\n");
  EXPECT_TRUE(machine().events_of(Call::DtrLow).empty());
  EXPECT_TRUE(machine().stdout_bytes().empty());  // no banner
}

// A caller that never stops sending: the probe still ends 2 s after it
// began, plus the one drain's reading time, and so does every tick.
TEST_F(Run, AFloodDuringTheProbeAndTheCountdownCannotHoldTheCall) {
  install(1);
  machine().set_receive_ms(1);
  for (std::uint64_t t = 0; t < 60000; ++t) machine().caller_sends("x", t);
  EXPECT_EQ(run_call(), 1);
  std::vector<std::uint64_t> banner_at;
  std::vector<std::uint64_t> counts_at;
  std::string sent;
  for (const auto& e : machine().events_of(Call::Transmit)) {
    sent.push_back(static_cast<char>(e.value));
    if (e.value == 0xDA) banner_at.push_back(e.at_ms);  // the frame's first corner
    char before = sent.size() >= 2 ? sent[sent.size() - 2] : '\0';
    bool after_prompt = sent.find("key! [") != std::string::npos;
    if (after_prompt && (before == '[' || before == '\b') && e.value >= '0' && e.value <= '9') {
      counts_at.push_back(e.at_ms);
    }
  }
  ASSERT_EQ(banner_at.size(), 1u);
  EXPECT_EQ(banner_at[0], 2100u);
  ASSERT_EQ(counts_at.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(counts_at[i], 2100 + i * 1000 + (i > 0 ? 100 : 0)) << "count " << i;
  }
  EXPECT_EQ(read_file("BBS.LOG"),
            "old record\r\n12/22 10:30 613-555-0123 JOHN DOE  *NEW* *NO ENTER*");
}

// Capture programs and "copy /b" may leave an end-of-file mark after the
// report: the annotation takes the place of the report's line end and of
// the mark, and the next call finds the report processed.
TEST_F(Run, AReportBeforeAnEndOfFileMarkIsAnnotatedOnItsOwnLineOnce) {
  const std::string annotated = std::string("earlier call\r\n") + REPORT +
                                "\xDB"
                                "613-555-0123 JOHN DOE  *NEW* *NO ENTER*\r\n";
  for (const char* end : {"\r\n\x1A", "\x1A", "\n\x1A",
                          "\r\n\x1A"
                          "after the mark\r\n"}) {
    install(0);
    write_file("PHONE.LOG", std::string("earlier call\r\n") + REPORT + end);
    EXPECT_EQ(run_call(), 1);
    EXPECT_EQ(read_file("PHONE.LOG"), annotated) << ::testing::PrintToString(end);
    restart_machine();
    EXPECT_EQ(run_call(), 1);
    EXPECT_EQ(read_file("PHONE.LOG"), annotated);
    EXPECT_NE(machine().console_bytes().find("Last Caller info not saved in logs!"),
              std::string::npos);
    restart_machine();
  }
}

// --- the end of a refused call, step by step in virtual time

TEST_F(Run, ARefusedCallHangsUpInTheOrderAndTimeItMust) {
  install(1);
  write_file("PHONE.LOG", "NO TIME HERE\r\n");
  EXPECT_EQ(run_call(), 1);
  std::vector<std::pair<Call, std::uint64_t>> seen;
  for (const auto& e : machine().events()) {
    if (e.call == Call::Transmit || e.call == Call::OpenFile || e.call == Call::Beep) continue;
    seen.emplace_back(e.call, e.at_ms);
  }
  std::vector<std::pair<Call, std::uint64_t>> expected = {
      {Call::CallerPortKnown, 0}, {Call::SerialInitialise, 0}, {Call::Wait, 0},
      {Call::Wait, 2000},         {Call::DtrLow, 4000},        {Call::Wait, 4000},
      {Call::DtrHigh, 4500},      {Call::Wait, 4500},          {Call::SerialDeinitialise, 5500},
      {Call::Exit, 5500}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(read_file("BBS.LOG"), "old record\r\n??/?? ??:?? TIME ERROR:NO TIME HERE");
  EXPECT_EQ(read_file("PHONE.LOG"),
            "NO TIME HERE\xDB"
            "TIME ERROR:NO TIME HERE\r\n");
  std::string sent = machine().transmitted();
  EXPECT_TRUE(
      ends_with(sent, "\r\n\a\xFE ERROR: Ringsentinel error! Please try calling right back!\r\n"));
}

TEST_F(Run, LocalHangUpKeepsOnlyTheOneSecondOfTheEnd) {
  install(0);
  write_file("PHONE.LOG", "NO TIME HERE\r\n");
  EXPECT_EQ(run_call(), 1);
  auto waits = machine().events_of(Call::Wait);
  ASSERT_EQ(waits.size(), 2u);  // the probe's two seconds, the end's one
  EXPECT_EQ(waits[1].value, 1000);
  EXPECT_TRUE(machine().events_of(Call::DtrLow).empty());
}

// --- the records left in both logs and the mailbox

TEST_F(Run, TypeZeroRecordsLeaveTheLineOpenForTheNextCall) {
  install(0, 0);
  run_call();
  write_file("PHONE.LOG", read_file("PHONE.LOG") + "NO TIME HERE\r\n");
  restart_machine();
  run_call();
  EXPECT_EQ(read_file("BBS.LOG"),
            "old record\r\n12/22 10:30 613-555-0123 JOHN DOE  *NEW* *NO ENTER*"
            "\r\n??/?? ??:?? TIME ERROR:NO TIME HERE");
}

TEST_F(Run, OtherTypesCloseEachRecord) {
  for (std::uint8_t type = 1; type <= 4; ++type) {
    install(0, type);
    run_call();
    write_file("PHONE.LOG", read_file("PHONE.LOG") + "NO TIME HERE\r\n");
    restart_machine();
    run_call();
    EXPECT_EQ(read_file("BBS.LOG"),
              "old record\r\n12/22 10:30 613-555-0123 JOHN DOE  *NEW* *NO ENTER*\r\n"
              "\r\n??/?? ??:?? TIME ERROR:NO TIME HERE\r\n")
        << "type " << int(type);
    restart_machine();
  }
}

class CallEnd : public Run {
 public:
  // Opens the logs as the start-up does and ends a call with `summary`.
  void finish_with(const std::string& summary) {
    install(0, 1);
    config = local_config();
    config.bbs_type = 1;
    bbs_log =
        platform::current()
            .open_file("BBS.LOG", platform::OpenMode::AppendText, platform::Sharing::DenyWrite)
            .file;
    phone_log =
        platform::current()
            .open_file("PHONE.LOG", platform::OpenMode::UpdateText, platform::Sharing::DenyWrite)
            .file;
    std::int64_t size = phone_log->size();
    phone_log->seek(size - 2);
    call_summary.append(summary.c_str());
    run_to_exit([] { throw CallEnded::finish(EXIT_LET_ON, "let on"); });
  }
  std::string mailbox_text() const {
    const auto& area = machine_->mailbox_bytes();
    return std::string(reinterpret_cast<const char*>(area.data()) + 3);
  }
};

TEST_F(CallEnd, ASummaryOf200IsWrittenWholeEverywhere) {
  machine().provide_mailbox(std::vector<std::uint8_t>(300, 0));
  machine().provide_mailbox([] {
    std::vector<std::uint8_t> area(300, 0x77);
    area[0] = 0xFA;
    area[1] = 0xCE;
    return area;
  }());
  std::string summary = "12/22 10:30 " + std::string(188, 's');
  finish_with(summary);
  EXPECT_EQ(mailbox_text(), summary);
  EXPECT_EQ(machine().mailbox_bytes()[3 + 200], 0);
  EXPECT_EQ(machine().mailbox_bytes()[3 + 201], 0x77);  // nothing past the terminator
  EXPECT_EQ(read_file("BBS.LOG"), "old record" + summary + "\r\n");
  EXPECT_EQ(phone_log_line(), std::string(REPORT) + "\xDB" + std::string(188, 's') + "\r\n");
}

TEST_F(CallEnd, ALongerSummaryIsCutAt200Everywhere) {
  std::vector<std::uint8_t> area(204, 0);
  area[0] = 0xFA;
  area[1] = 0xCE;
  area[2] = 0x42;
  machine().provide_mailbox(area);
  finish_with("12/22 10:30 " + std::string(218, 'l'));
  EXPECT_EQ(mailbox_text(), "12/22 10:30 " + std::string(188, 'l'));
  EXPECT_EQ(machine().mailbox_bytes()[2], 0x42);  // the resident program's byte
  EXPECT_EQ(read_file("BBS.LOG"), "old record12/22 10:30 " + std::string(188, 'l') + "\r\n");
  EXPECT_EQ(phone_log_line(), std::string(REPORT) + "\xDB" + std::string(188, 'l') + "\r\n");
}

TEST_F(CallEnd, TheMailboxIsSkippedWithoutItsSignatureOrRoom) {
  std::vector<std::uint8_t> unsigned_area(300, 0x11);
  machine().provide_mailbox(unsigned_area);
  finish_with("12/22 10:30 x");
  EXPECT_EQ(machine().mailbox_bytes(), unsigned_area);

  restart_machine();
  std::vector<std::uint8_t> small(203, 0x11);
  small[0] = 0xFA;
  small[1] = 0xCE;
  machine().provide_mailbox(small);
  finish_with("12/22 10:30 x");
  EXPECT_EQ(machine().mailbox_bytes(), small);
}

TEST_F(CallEnd, ControlBytesInTheSummaryCannotBreakALogLine) {
  finish_with("12/22 10:30 EVIL\nNAME\r");
  EXPECT_EQ(read_file("BBS.LOG"), "old record12/22 10:30 EVIL NAME \r\n");
  EXPECT_EQ(phone_log_line(), std::string(REPORT) + "\xDB" + "EVIL NAME \r\n");
}

// A BBS log that cannot take the record (here one open for reading only,
// a full disk alike): the failure is said, and the record itself is kept
// in the system log, so that no call goes unrecorded.
TEST_F(CallEnd, ARecordTheBbsLogCannotTakeIsKeptInTheSystemLog) {
  install(0, 1);
  config = local_config();
  bbs_log = platform::current()
                .open_file("BBS.LOG", platform::OpenMode::ReadText, platform::Sharing::DenyWrite)
                .file;
  ASSERT_TRUE(bbs_log);
  call_summary.append("12/22 10:30 613-555-0123 JOHN\x1B DOE  *NEW*");
  run_to_exit([] { throw CallEnded::finish(EXIT_LET_ON, "let on"); });
  EXPECT_EQ(read_file("BBS.LOG"), "old record");
  std::vector<std::string> logged = machine().system_log_lines();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].rfind("ERROR:Couldn't write 1st LOG File! (BBS.LOG: ", 0), 0u) << logged[0];
  EXPECT_EQ(logged[1],
            "the call's record, not in the 1st LOG File: 12/22 10:30 613-555-0123 JOHN DOE *NEW*");
}

// No room on the disk at start-up for the record's opening line end (here
// the file-size limit), room again at the end of the call: the line end
// goes in front of the record, so the record does not run on from the
// previous one.
TEST_F(CallEnd, ALineEndLostAtStartUpGoesInFrontOfTheRecord) {
  install(0, 0);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    rlim_t room = limit.rlim_cur;
    limit.rlim_cur = 10;  // "old record" and no more
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    config = local_config();
    bbs_log =
        platform::current()
            .open_file("BBS.LOG", platform::OpenMode::AppendText, platform::Sharing::DenyWrite)
            .file;
    if (!bbs_log || bbs_log->write_text("\n")) _exit(3);
    limit.rlim_cur = room;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
    call_summary.append("12/22 10:30 613-555-0123 JOHN DOE ");
    _exit(run_to_exit([] { throw CallEnded::finish(EXIT_LET_ON, "let on"); }) == 0 ? 0 : 5);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file("BBS.LOG"), "old record\r\n12/22 10:30 613-555-0123 JOHN DOE ");
}

// No room for the annotation (the file-size limit here, a full disk alike):
// the write is taken back, and the report still gets its mark, in place over
// its line end, so the next run refuses it instead of screening the next
// caller as this one. Where even the mark cannot be written, the log is as
// it was and the failure is on the screen all the same.
TEST_F(CallEnd, AReportWithoutRoomForItsAnnotationIsStillMarkedUsed) {
  const std::string earlier = "R0\xDB *NEW*\r\n";
  struct Case {
    const char* name;
    std::string before;
    long room;  // bytes the file-size limit leaves past the phone log's end
    std::string after;
    bool marked;
  } const cases[] = {
      {"crlf", earlier + REPORT + "\r\n", 0, earlier + REPORT + "\xDB\n", true},
      {"bare_lf", earlier + REPORT + "\n", 0, earlier + REPORT + "\xDB", true},
      {"ctrl_z_after_it", earlier + REPORT + "\r\n\x1A", 0, earlier + REPORT + "\xDB\n\x1A", true},
      {"no_line_end", earlier + REPORT, 1, earlier + REPORT + "\xDB", true},
      {"no_room_for_the_mark", earlier + REPORT + "\r\n", -10, earlier + REPORT + "\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart_machine();
    install(0, 0);
    write_file("BBS.LOG", "");
    write_file("PHONE.LOG", c.before);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlim_t size = static_cast<rlim_t>(static_cast<long>(c.before.size()) + c.room);
      rlimit limit{size, size};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
      if (run_call() != 1) _exit(3);  // nobody presses ENTER
      const char* shown = "\a\xFE ERROR:Couldn't write 2nd LOG File! (PHONE.LOG: File too large)";
      if (machine().console_bytes().find(shown) == std::string::npos) _exit(4);
      // A report left unmarked is said at the console and in the system log.
      const char* unmarked = "Couldn't mark the report used in 2nd LOG File! (PHONE.LOG: ";
      bool said = machine().console_bytes().find(unmarked) != std::string::npos;
      bool logged = false;
      // The summary the phone log could not take is in the system log.
      const std::string kept = "the call's summary, not after its report in the 2nd LOG File: ";
      bool summary_kept = false;
      for (const auto& e : machine().events_of(Call::SystemLog)) {
        if (e.text.find(unmarked) != std::string::npos) logged = true;
        if (e.text.rfind(kept + "12/22 10:30 ", 0) == 0 && e.text.size() > kept.size() + 12 &&
            e.text.find(" *NO ENTER*") == e.text.size() - 11) {
          summary_kept = true;
        }
      }
      if (!summary_kept) _exit(6);
      _exit(said == !c.marked && logged == !c.marked ? 0 : 5);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file("PHONE.LOG"), c.after);
    if (!c.marked) continue;

    restart_machine();
    EXPECT_EQ(run_call(), 1);
    EXPECT_NE(machine().console_bytes().find("Last Caller info not saved in logs!"),
              std::string::npos);
    EXPECT_TRUE(machine().transmitted().empty());
    EXPECT_EQ(read_file("PHONE.LOG"), c.after);
  }
}

}  // namespace
}  // namespace ringsec
