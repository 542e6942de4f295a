// The serial line over a pseudo-terminal: raw bytes both ways, the line's
// settings, hang-ups and DTR, and standard output kept off the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/caller_line.h"
#include "platform/posix_platform.h"
#include "platform/posix_serial.h"
#include "tests/support/posix_fixtures.h"

namespace ringsec::testing {
namespace {

// Each test gets its own temporary directory and pseudo-terminal pair. The code under test opens
// the slave end as a serial port, while the test holds the master and plays the caller.
class SerialPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty.slave.empty());
    // Port index 0 is looked up as dosdevices/com1 under the platform's root, so this link is what
    // makes serial_initialise(0) find the pseudo-terminal.
    fs::create_symlink(pty.slave, dir.path / "dosdevices" / "com1");
  }
  // Waits until the status word shows `bits`, or a second has passed.
  std::uint16_t status_within(platform::PosixPlatform& p, std::uint16_t bits) {
    std::uint16_t status = 0;
    // Bytes sent to the master need not show on the slave at once, hence up to 100 polls 10 ms
    // apart. All of `bits` must be set together; on a timeout the last status is returned and the
    // caller's comparison fails.
    for (int i = 0; i < 100; ++i) {
      status = p.serial_status(0);
      if ((status & bits) == bits) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
  }
  TempDir dir;
  PtyPair pty;
};

TEST_F(SerialPty, InitialiseAnswersOnlyForATerminal) {
  // The ways a port can be no terminal: com2 is a dangling link, com3 a regular file, com4 a
  // directory, and index 4 (com5) has no link at all.
  fs::create_symlink(dir.path / "nothing", dir.path / "dosdevices" / "com2");
  std::ofstream(dir.path / "plain") << "x";
  fs::create_symlink(dir.path / "plain", dir.path / "dosdevices" / "com3");
  fs::create_symlink(dir.path, dir.path / "dosdevices" / "com4");
  platform::PosixPlatform p(dir.path.string());
  EXPECT_EQ(p.serial_initialise(0), platform::SERIAL_DRIVER_PRESENT);
  EXPECT_EQ(p.serial_initialise(1), 0);
  EXPECT_EQ(p.serial_initialise(2), 0);
  EXPECT_EQ(p.serial_initialise(3), 0);
  EXPECT_EQ(p.serial_initialise(4), 0);
}

TEST_F(SerialPty, BytesTravelRawBothWays) {
  platform::PosixPlatform p(dir.path.string());
  ASSERT_EQ(p.serial_initialise(0), platform::SERIAL_DRIVER_PRESENT);
  EXPECT_EQ(p.serial_status(0), platform::STATUS_CARRIER);
  for (unsigned char c : std::string("A\nB\xb0\r")) p.serial_transmit(0, c);
  // As a serial driver's, the bytes go out in a run: at the next look at
  // the line, or wait.
  EXPECT_EQ(p.serial_status(0), platform::STATUS_CARRIER);
  EXPECT_EQ(pty.read_some(), "A\nB\xb0\r");  // no output processing

  pty.send("\r\x03\xff");
  EXPECT_EQ(status_within(p, platform::STATUS_DATA_READY),
            platform::STATUS_CARRIER | platform::STATUS_DATA_READY);
  EXPECT_EQ(p.serial_receive(0), '\r');  // no input processing
  EXPECT_EQ(p.serial_receive(0), 0x03);  // no signal from Ctrl-C
  EXPECT_EQ(p.serial_receive(0), 0xFF);
  EXPECT_EQ(p.serial_status(0), platform::STATUS_CARRIER);
}

TEST_F(SerialPty, LineSettingsAreRawWithoutHangUpOnCloseAndPutBackOnRelease) {
  termios before;
  ASSERT_EQ(tcgetattr(pty.master, &before), 0);
  // HUPCL, ECHO and ICANON are switched on beforehand, so the checks below prove that open()
  // cleared them and not that they happened to be off.
  before.c_cflag |= HUPCL;
  before.c_lflag |= ECHO | ICANON;
  ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &before), 0);
  speed_t speed = cfgetospeed(&before);

  platform::SerialLine line;
  ASSERT_TRUE(line.open(pty.slave));
  termios during;
  ASSERT_EQ(tcgetattr(pty.master, &during), 0);  // the master shows the slave's settings
  EXPECT_EQ(during.c_cflag & HUPCL, 0u);
  EXPECT_NE(during.c_cflag & CLOCAL, 0u);
  EXPECT_NE(during.c_cflag & CREAD, 0u);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(cfgetospeed(&during), speed);

  line.release();
  EXPECT_FALSE(line.is_open());
  termios after;
  ASSERT_EQ(tcgetattr(pty.master, &after), 0);
  // Release puts back echo and canonical mode but not HUPCL, although it was set before the line
  // was opened.
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), tcflag_t{ECHO | ICANON});
  EXPECT_EQ(after.c_cflag & HUPCL, 0u);  // closing must never lower DTR
}

TEST(SerialLine, RefusesWhatIsNoTerminal) {
  TempDir dir;
  std::ofstream(dir.path / "plain") << "x";
  platform::SerialLine line;
  EXPECT_FALSE(line.open((dir.path / "plain").string()));
  EXPECT_FALSE(line.open((dir.path / "missing").string()));
  // A character device that is no terminal: being a device is not enough.
  EXPECT_FALSE(line.open("/dev/null"));
  EXPECT_FALSE(line.is_open());
}

TEST_F(SerialPty, HangUpOfTheOtherEndIsCarrierLossAndTransmitDoesNotWait) {
  platform::PosixPlatform p(dir.path.string());
  ASSERT_EQ(p.serial_initialise(0), platform::SERIAL_DRIVER_PRESENT);
  pty.send("left behind");
  pty.close_master();
  // Only the carrier bit is checked here, as unread bytes may still count. After the transmissions
  // the whole word must be zero.
  EXPECT_EQ(p.serial_status(0) & platform::STATUS_CARRIER, 0);
  auto start = std::chrono::steady_clock::now();
  // A wait of just 10 ms per byte would take 10 s for these 1000 bytes, well over the limit of
  // two.
  for (int i = 0; i < 1000; ++i) p.serial_transmit(0, 'x');
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(p.serial_status(0), 0);
  p.serial_receive(0);
  p.serial_deinitialise(0);
}

TEST_F(SerialPty, TransmitWaitingForRoomGivesUpWhenTheLineHangsUp) {
  platform::PosixPlatform p(dir.path.string());
  ASSERT_EQ(p.serial_initialise(0), platform::SERIAL_DRIVER_PRESENT);
  // Nobody reads the master, so the queue fills and transmit has to wait;
  // the hang-up must end that wait.
  std::thread hang_up([this] {
    // The delay gives the main thread time to fill the queue, so that the hang-up meets a transmit
    // already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty.close_master();
  });
  auto start = std::chrono::steady_clock::now();
  // Far more bytes than the queue holds. Those left after the hang-up must return quickly too, or
  // the ten seconds run out.
  for (int i = 0; i < 1'000'000; ++i) p.serial_transmit(0, 'x');
  hang_up.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(p.serial_status(0) & platform::STATUS_CARRIER, 0);
}

// A reader who takes a few bytes at a time, never late enough for the
// per-byte bound, holds the line until the waits for room reach the call's
// bound in all; from then on the line is stalled, without carrier.
TEST_F(SerialPty, ASlowReaderHoldsTheLineNoLongerThanTheWaitsInAll) {
  platform::SerialLine line;
  ASSERT_TRUE(line.open(pty.slave, platform::LineCharset::Cp437, platform::LineWaits(1000, 2000)));
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      pollfd p{pty.master, POLLIN, 0};
      if (::poll(&p, 1, 100) == 1) {
        char bytes[1024];
        if (::read(pty.master, bytes, sizeof bytes) <= 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto start = std::chrono::steady_clock::now();
  bool taken = true;
  while (taken && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    taken = line.transmit('x');
  }
  auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  reader.join();
  EXPECT_FALSE(taken);
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::seconds(8));
  EXPECT_FALSE(line.transmit('x'));
  EXPECT_FALSE(line.carrier());
  line.release();
}

// RINGSEC_CALLER_CHARSET=UTF-8 (any letter case) makes the line a UTF-8
// one: bytes from 80h up go as their code page 437 characters, the others
// as they are. Any other value keeps code page 437.
TEST_F(SerialPty, TheNodeMayAskForAUtf8Line) {
  struct Case {
    const char* value;  // null: not set
    const char* line;
  };
  const Case cases[] = {
      {"UTF-8", "\u2554\x1b[0mA\u00a0\u00c7\x7f"}, {"utf-8", "\u2554\x1b[0mA\u00a0\u00c7\x7f"},
      {"UTF8", "\xc9\x1b[0mA\xff\x80\x7f"},        {"CP437", "\xc9\x1b[0mA\xff\x80\x7f"},
      {nullptr, "\xc9\x1b[0mA\xff\x80\x7f"},
  };
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      setenv(platform::CALLER_CHARSET_VARIABLE, c.value, 1);
    } else {
      unsetenv(platform::CALLER_CHARSET_VARIABLE);
    }
    {
      platform::PosixPlatform p(dir.path.string());
      ASSERT_EQ(p.serial_initialise(0), platform::SERIAL_DRIVER_PRESENT);
      for (unsigned char byte : std::string("\xc9\x1b[0mA\xff\x80\x7f")) p.serial_transmit(0, byte);
      p.wait_ms(0);
      EXPECT_EQ(pty.read_some(), c.line) << (c.value ? c.value : "not set");
      p.serial_deinitialise(0);
    }
  }
  unsetenv(platform::CALLER_CHARSET_VARIABLE);
}

// A call's text goes to the line in runs, not a write a byte: nothing
// before the next look at the line (its status, a byte received, a wait,
// the DTR, the release) or a full run, then all of it, in order.
TEST_F(SerialPty, TheLinesBytesGoInRunsBeforeEveryLookAndWait) {
  platform::PosixPlatform p(dir.path.string());
  ASSERT_EQ(p.serial_initialise(0), platform::SERIAL_DRIVER_PRESENT);
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  for (unsigned char c : text) ASSERT_TRUE(p.serial_transmit(0, c));
  EXPECT_EQ(pty.read_some(0), "");
  p.serial_receive(0);
  EXPECT_EQ(pty.read_some(), text);
  std::string long_text(2000, 'x');
  for (unsigned char c : long_text) ASSERT_TRUE(p.serial_transmit(0, c));
  std::string seen = pty.read_some();
  EXPECT_GE(seen.size(), 1500u);  // the full runs went on their own
  p.serial_deinitialise(0);
  seen += pty.read_some();
  EXPECT_EQ(seen, long_text);
}

TEST_F(SerialPty, LoweringDtrWithoutModemLinesClosesTheLine) {
  platform::PosixPlatform p(dir.path.string());
  ASSERT_EQ(p.serial_initialise(0), platform::SERIAL_DRIVER_PRESENT);
  p.serial_transmit(0, 'a');
  p.serial_set_dtr(0, false);  // what was sent goes before the line does
  EXPECT_EQ(pty.read_some(), "a");
  // The caller's end sees the hang-up.
  pollfd poll_master{pty.master, POLLIN, 0};
  ASSERT_EQ(::poll(&poll_master, 1, 1000), 1);
  EXPECT_NE(poll_master.revents & POLLHUP, 0);
  char c;
  EXPECT_EQ(::read(pty.master, &c, 1), -1);
  EXPECT_EQ(errno, EIO);

  p.serial_set_dtr(0, true);  // no way back
  EXPECT_EQ(p.serial_status(0), 0);
  p.serial_transmit(0, 'b');
  EXPECT_EQ(p.serial_receive(0), 0);
  p.serial_deinitialise(0);
}

// When the BBS hands its own line over as standard output, the local copy
// must not reach the caller: it goes to standard error instead.
TEST_F(SerialPty, StandardOutputOnTheLineGoesToStandardError) {
  fs::path errors = dir.path / "stderr";
  int saved_out = dup(STDOUT_FILENO);
  int saved_err = dup(STDERR_FILENO);
  int slave = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  int err_file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(slave, 0);
  ASSERT_GE(err_file, 0);
  // Text still buffered by the test framework would otherwise be flushed onto the line after the
  // switch.
  std::fflush(stdout);
  dup2(slave, STDOUT_FILENO);
  dup2(err_file, STDERR_FILENO);
  ::close(slave);
  ::close(err_file);
  std::uint16_t answer;
  {
    // Decided before the line is opened: the title comes first.
    platform::PosixPlatform p(dir.path.string());
    p.stdout_put('L');
    // The answer is kept and checked only after both descriptors are restored, since a failure
    // message printed now would go to the line.
    answer = p.serial_initialise(0);
    p.stdout_put('\n');
    p.serial_transmit(0, 'R');
  }
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  ::close(saved_out);
  ::close(saved_err);
  EXPECT_EQ(answer, platform::SERIAL_DRIVER_PRESENT);
  // The caller gets the transmitted byte alone; both local characters, one written before the port
  // was opened and one after, are in the error file.
  EXPECT_EQ(pty.read_some(), "R");
  EXPECT_EQ(read_file(errors), "L\n");
}

}  // namespace
}  // namespace ringsec::testing
