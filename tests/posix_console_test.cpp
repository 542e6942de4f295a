// The real platform's local console on a pseudo-terminal of its own: glyphs,
// colours and PC keys, its settings put back, whether it is the caller's
// line, and the standard handles a parent left closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/posix_platform.h"
#include "tests/support/posix_fixtures.h"

namespace ringsec::testing {
namespace {

TEST(Console, DrawsGlyphsAndColoursAndReadsPcKeys) {
  TempDir dir;
  int master = -1;
  pid_t pid = run_on_terminal(&master, [&] {
    platform::PosixPlatform p(dir.path.string());
    if (p.video_mode() != 3) _exit(2);
    p.caller_port_known(0);
    p.console_set_attribute(0x0B);
    p.console_set_attribute(0x0B);  // unchanged: nothing sent
    for (unsigned char c : std::string("A\t\xb0\n")) p.console_put(c);
    p.stdout_put('\n');
    p.console_goto(5, 7);
    for (unsigned char c : std::string("READY")) p.stdout_put(c);
    std::string keys;
    for (int i = 0; i < 6; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", p.console_read_key());
      keys += hex;
    }
    keys += "END";
    for (unsigned char c : keys) p.stdout_put(c);
    p.exit_process(7);
  });
  ASSERT_GT(pid, 0);
  std::string shown = read_until(master, "READY");
  EXPECT_EQ(shown, "\x1b[0;96;40mA\u25CB\u2591\n\r\n\x1b[7;5HREADY");

  // Echo is off, so none of these come back to the screen.
  ASSERT_EQ(write(master, "\x1b[A\x7f", 4), 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(write(master, "\x1b", 1), 1);  // the Escape key alone
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(write(master, "\xc3\xa9\r", 3), 3);
  std::string keys = read_until(master, "END");
  EXPECT_EQ(keys, "00 48 08 1B 82 0D END");
  int status = wait_exit(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  termios after;
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_oflag & OPOST, 0u);
  ::close(master);
}

// Before the call's records are at stake, a termination signal ends the
// process at once, with the code of a call that ended.
TEST(Console, SettingsComeBackWhenTheProcessIsTerminated) {
  TempDir dir;
  int master = -1;
  pid_t pid = run_on_terminal(&master, [&] {
    platform::PosixPlatform p(dir.path.string());
    p.caller_port_known(0);
    for (unsigned char c : std::string("RAW")) p.console_put(c);
    for (;;) p.wait_ms(1000);
  });
  ASSERT_GT(pid, 0);
  ASSERT_NE(read_until(master, "RAW").find("RAW"), std::string::npos);
  termios during;
  ASSERT_EQ(tcgetattr(master, &during), 0);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u);  // the sysop's own console keeps Ctrl-C
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  kill(pid, SIGTERM);
  int status = wait_exit(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  termios after;
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_NE(after.c_lflag & ISIG, 0u);
  ::close(master);
}

// The sysop's own console gives its signal characters back once the port
// is known: Ctrl-C there ends a LOCAL run or the setup screen, the
// console's settings put back.
TEST(Console, CtrlCAtTheSysopsOwnConsoleEndsTheRun) {
  TempDir dir;
  int master = -1;
  pid_t pid = run_on_terminal(&master, [&] {
    platform::PosixPlatform p(dir.path.string());
    p.caller_port_known(0);
    for (unsigned char c : std::string("RAW")) p.console_put(c);
    for (;;) p.wait_ms(1000);
  });
  ASSERT_GT(pid, 0);
  ASSERT_NE(read_until(master, "RAW").find("RAW"), std::string::npos);
  ASSERT_EQ(write(master, "\x03", 1), 1);
  int status = wait_end_or_stop(pid, 5000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  termios after;
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_NE(after.c_lflag & (ECHO | ICANON | ISIG), 0u);
  ::close(master);
}

// A controlling terminal that may be the caller's line raises no signal
// from the platform's start on: it is quiet before the port is known, and
// where it is the port, it stays quiet after the line is released (its own
// settings put back) until the process has ended. The caller's Ctrl-C,
// Ctrl-\ and Ctrl-Z then neither kill nor stop the program; the terminal's
// settings are whole again after it.
TEST(Console, TheCallersLineOnTheTerminalRaisesNoSignalUntilTheExit) {
  TempDir dir;
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  int master = -1;
  pid_t pid = run_on_terminal(&master, [&] {
    fs::create_symlink("/dev/tty", dir.path / "dosdevices" / "com1");
    char byte;
    platform::PosixPlatform p(dir.path.string());
    if (::write(to_parent[1], "a", 1) != 1 || ::read(to_child[0], &byte, 1) != 1) _exit(4);
    p.caller_port_known(1);
    if (p.serial_initialise(0) != platform::SERIAL_DRIVER_PRESENT) _exit(2);
    p.serial_transmit(0, 'R');
    p.serial_deinitialise(0);
    if (::write(to_parent[1], "b", 1) != 1 || ::read(to_child[0], &byte, 1) != 1) _exit(4);
    p.exit_process(0);
  });
  ASSERT_GT(pid, 0);
  ::close(to_child[0]);
  ::close(to_parent[1]);
  auto flag_and_flood = [&](char step) {
    char byte = 0;
    pollfd ready{to_parent[0], POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "no step " << step;
    ASSERT_EQ(::read(to_parent[0], &byte, 1), 1);
    ASSERT_EQ(byte, step);
    termios now;
    ASSERT_EQ(tcgetattr(master, &now), 0);
    EXPECT_EQ(now.c_lflag & ISIG, 0u) << "at step " << step;
    ASSERT_EQ(write(master, "\x03\x1c\x1a", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(::write(to_child[1], "g", 1), 1);
  };
  flag_and_flood('a');
  flag_and_flood('b');
  ::close(to_child[1]);
  ::close(to_parent[0]);
  int status = wait_end_or_stop(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "stopped or killed: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  termios after;
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_NE(after.c_lflag & ISIG, 0u);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  ::close(master);
}

TEST(Console, WithoutATerminalOutputIsStandardOutputAndNoKeyWaits) {
  TempDir dir;
  fs::path out = dir.path / "out";
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal from here on
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    platform::PosixPlatform p(dir.path.string());
    if (p.video_mode() != 7) _exit(2);
    p.console_set_attribute(0x0E);
    p.console_clear();
    for (unsigned char c : std::string("A\n\xb0")) p.console_put(c);
    for (unsigned char c : std::string("\x1b[1m\n\xb0")) p.stdout_put(c);
    if (p.console_key_waiting()) _exit(3);
    if (p.console_read_key() != 0x1B) _exit(4);
    p.exit_process(0);
  }
  ASSERT_GT(pid, 0);
  int status = wait_exit(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(out), "A\n\xb0\x1b[1m\n\xb0");
}

// Whether the console is the caller's line comes from the port the layer
// above names: never for none (the setup screen, a LOCAL run), else only
// that COM entry, however it is linked, with /dev/tty standing for the
// controlling terminal. Until then the clear, the title and a tone are held,
// so that on the line the caller receives only what is sent to the caller,
// from the first byte on; on the console they are shown, and keys are read.
struct PortCase {
  const char* name;
  const char* entry;  // in dosdevices/, linked to the console's terminal
  int hops;           // links between the entry and the terminal; 0: /dev/tty
  int told;           // the port named to the platform; -1: none, the port is opened
  bool line;          // the console is the caller's line
  int port;           // the driver's index of the line
};

class ConsoleOrLine : public ::testing::TestWithParam<PortCase> {};

TEST_P(ConsoleOrLine, TheNamedPortAloneDecides) {
  const PortCase& c = GetParam();
  TempDir dir;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  int master = -1;
  pid_t pid = run_on_terminal(&master, [&] {
    fs::path target = c.hops == 0 ? fs::path("/dev/tty") : fs::path(ttyname(STDIN_FILENO));
    for (int i = 1; i < c.hops; ++i) {
      fs::path hop = dir.path / ("hop" + std::to_string(i));
      fs::create_symlink(target, hop);
      target = hop;
    }
    fs::create_symlink(target, dir.path / "dosdevices" / c.entry);
    platform::PosixPlatform p(dir.path.string());
    p.console_clear();
    for (unsigned char ch : std::string("title\n")) p.console_put(ch);
    for (unsigned char ch : std::string("copy\n")) p.stdout_put(ch);
    p.sound_tone(440, 1);
    char byte;
    if (::read(go[0], &byte, 1) != 1) _exit(4);
    if (c.told >= 0) p.caller_port_known(static_cast<std::uint8_t>(c.told));
    if (c.line && p.serial_initialise(c.port) != platform::SERIAL_DRIVER_PRESENT) _exit(2);
    for (unsigned char ch : std::string("local\n")) p.console_put(ch);
    if (c.line) {
      p.serial_transmit(c.port, 'R');
      if (p.console_read_key() != 0x1B) _exit(3);
      p.serial_transmit(c.port, 'X');
      p.serial_deinitialise(c.port);
    } else {
      p.console_put(p.console_read_key());
    }
    p.exit_process(0);
  });
  ASSERT_GT(pid, 0);
  ::close(go[0]);
  // Held while the port is not known.
  std::string early = read_until(master, "never", 300);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  std::string got;
  if (c.line) {
    got = read_until(master, "X");
  } else {
    got = read_until(master, "local\n");
    if (got.find("local\n") != std::string::npos) {
      ASSERT_EQ(write(master, "k", 1), 1);
    }
    got += read_until(master, "k");
  }
  got += read_until(master, "never", 300);
  int status = wait_exit(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(early, "");
  // No echo: the key comes back once, drawn by the program.
  EXPECT_EQ(got, c.line ? "RX" : "\x1b[H\x1b[2Jtitle\ncopy\r\n\alocal\nk");
  termios after;
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u);  // the terminal's own settings again
  EXPECT_EQ(after.c_cflag & HUPCL, 0u);
  ::close(master);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ConsoleOrLine,
    ::testing::Values(PortCase{"setup_or_local_with_com1_on_dev_tty", "com1", 0, 0, false, 0},
                      // A link left from an earlier call to a pseudo-terminal whose number
                      // the console now has.
                      PortCase{"local_with_a_stale_link_to_this_terminal", "com1", 1, 0, false, 0},
                      PortCase{"another_port_named", "com1", 0, 2, false, 0},
                      PortCase{"com1_named_on_dev_tty", "com1", 0, 1, true, 0},
                      PortCase{"com2_named_one_link", "com2", 1, 2, true, 1},
                      PortCase{"com4_named_three_links", "com4", 3, 4, true, 3},
                      // A port outside COM1 to COM4 names no entry: any of the four may
                      // be the line.
                      PortCase{"no_such_port_named", "com3", 0, 9, true, 2},
                      PortCase{"port_opened_before_it_is_named", "com2", 1, -1, true, 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A run that ends before its configuration names the port (none, or an
// incompatible one) shows what it held only where the console is none of
// the four COM entries, so a caller's line never receives it.
TEST(Console, EndingBeforeThePortIsKnownShowsTheHeldTextOnlyOffEveryPort) {
  for (bool linked : {false, true}) {
    TempDir dir;
    int master = -1;
    pid_t pid = run_on_terminal(&master, [&] {
      fs::create_symlink(linked ? "/dev/tty" : "/dev/null", dir.path / "dosdevices" / "com3");
      platform::PosixPlatform p(dir.path.string());
      for (unsigned char ch : std::string("title\n")) p.console_put(ch);
      p.exit_process(1);
    });
    ASSERT_GT(pid, 0);
    std::string got = read_until(master, "never", 500);
    int status = wait_exit(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(got, linked ? "" : "title\n") << (linked ? "linked" : "not linked");
    ::close(master);
  }
}

// Without a controlling terminal, standard output on the line is kept off
// it from the first byte, and the local text goes to standard error.
TEST(Console, StandardOutputOnTheLineWithoutATerminalGoesToStandardError) {
  TempDir dir;
  PtyPair pty;
  ASSERT_FALSE(pty.slave.empty());
  fs::create_symlink(pty.slave, dir.path / "dosdevices" / "com3");
  fs::path errors = dir.path / "stderr";
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int line = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    int err_file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(line, STDOUT_FILENO);
    dup2(err_file, STDERR_FILENO);
    platform::PosixPlatform p(dir.path.string());
    for (unsigned char c : std::string("title\n")) p.console_put(c);
    for (unsigned char c : std::string("copy\n")) p.stdout_put(c);
    if (p.serial_initialise(2) != platform::SERIAL_DRIVER_PRESENT) _exit(2);
    p.serial_transmit(2, 'R');
    p.exit_process(0);
  }
  ASSERT_GT(pid, 0);
  int status = wait_exit(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(pty.read_some(), "R");
  EXPECT_EQ(read_file(errors), "title\ncopy\n");
}

// Started with standard input, output and error closed, the program has
// /dev/null in their place before it opens anything, so no file it opens
// takes one of their numbers and receives the screen's copy.
TEST(StandardHandles, ClosedOnesAreNullBeforeAnythingIsOpened) {
  TempDir dir;
  std::ofstream(dir.path / "BBS.LOG", std::ios::binary) << "";
  struct stat null_device;
  ASSERT_EQ(stat("/dev/null", &null_device), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    for (int fd : {0, 1, 2}) ::close(fd);
    platform::PosixPlatform p(dir.path.string());
    for (int fd : {0, 1, 2}) {
      struct stat st;
      if (fstat(fd, &st) != 0 || st.st_rdev != null_device.st_rdev) _exit(10 + fd);
    }
    auto bbs = p.open_file("BBS.LOG", platform::OpenMode::AppendText, platform::Sharing::DenyWrite);
    if (!bbs) _exit(3);
    for (unsigned char c : std::string("copy")) p.stdout_put(c);
    for (unsigned char c : std::string("local")) p.console_put(c);
    p.exit_process(0);
  }
  ASSERT_GT(pid, 0);
  int status = wait_exit(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(dir.path / "BBS.LOG"), "");
}

}  // namespace
}  // namespace ringsec::testing
