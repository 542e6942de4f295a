// The real platform's pieces: key decoding, what the terminal receives,
// serial lines over pseudo-terminals, the mailbox mapping, the clock
// arithmetic, and the console on a pseudo-terminal of its own.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos_clock.h"
#include "platform/key_decoder.h"
#include "platform/posix_mailbox.h"
#include "platform/posix_platform.h"
#include "platform/posix_serial.h"
#include "platform/terminal_text.h"
#include "platform/timed_input.h"

namespace fs = std::filesystem;
using platform::KeyDecoder;

namespace {

std::string decode(const std::string& input, std::uint8_t erase = 0x7F) {
  KeyDecoder decoder(erase);
  for (unsigned char c : input) decoder.feed(c);
  decoder.settle();
  std::string keys;
  while (decoder.has_key()) keys.push_back(static_cast<char>(decoder.pop_key()));
  return keys;
}

std::string ext(unsigned char scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}

struct TempDir {
  fs::path path;
  TempDir() {
    char name[] = "/tmp/ringsec_posix_XXXXXX";
    path = mkdtemp(name);
    fs::create_directory(path / "dosdevices");
  }
  ~TempDir() { fs::remove_all(path); }
};

// The caller's end of a pseudo-terminal pair; the slave is opened only by
// the code under test.
struct PtyPair {
  int master = -1;
  std::string slave;
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~PtyPair() { close_master(); }
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  // What the master can read within `timeout_ms`.
  std::string read_some(int timeout_ms = 1000) {
    std::string got;
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) > 0) {
      char buffer[256];
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      timeout_ms = 50;
    }
    return got;
  }
  void send(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// --- keys

TEST(KeyDecoder, TranslatesTerminalKeysToPcKeys) {
  struct Case {
    const char* name;
    std::string input;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"enter", "\r", "\r"},
      {"letters pass", "aZ5", "aZ5"},
      {"DEL is backspace", "\x7f", "\x08"},
      {"Ctrl-H is backspace", "\x08", "\x08"},
      {"up", "\x1b[A", ext(0x48)},
      {"down", "\x1b[B", ext(0x50)},
      {"right", "\x1b[C", ext(0x4D)},
      {"left", "\x1b[D", ext(0x4B)},
      {"up in application mode", "\x1bOA", ext(0x48)},
      {"home", "\x1b[H", ext(0x47)},
      {"end", "\x1b[F", ext(0x4F)},
      {"home, vt form", "\x1b[1~", ext(0x47)},
      {"insert", "\x1b[2~", ext(0x52)},
      {"delete", "\x1b[3~", ext(0x53)},
      {"end, vt form", "\x1b[4~", ext(0x4F)},
      {"page up", "\x1b[5~", ext(0x49)},
      {"page down", "\x1b[6~", ext(0x51)},
      {"F1", "\x1bOP", ext(0x3B)},
      {"F4", "\x1bOS", ext(0x3E)},
      {"F1 of the Linux console", "\x1b[[A", ext(0x3B)},
      {"F5 of the Linux console", "\x1b[[E", ext(0x3F)},
      {"F5", "\x1b[15~", ext(0x3F)},
      {"F6", "\x1b[17~", ext(0x40)},
      {"F10", "\x1b[21~", ext(0x44)},
      {"F11", "\x1b[23~", ext(0x85)},
      {"F12", "\x1b[24~", ext(0x86)},
      {"ctrl-up", "\x1b[1;5A", ext(0x48)},
      {"shift-delete", "\x1b[3;2~", ext(0x53)},
      {"unknown sequence read whole", "\x1b[99~x", ext(0) + "x"},
      {"unknown private sequence", "\x1b[?1;2cx", ext(0) + "x"},
      {"lone escape", "\x1b", "\x1b"},
      {"alt-x", "\x1bx", ext(0x2D)},
      {"alt-s", "\x1bs", ext(0x1F)},
      {"alt-shift-s", "\x1bS", ext(0x1F)},
      {"alt-q, first of the letter rows", "\x1bq", ext(0x10)},
      {"alt-m, last letter", "\x1bm", ext(0x32)},
      {"alt-1",
       "\x1b"
       "1",
       ext(0x78)},
      {"alt-0",
       "\x1b"
       "0",
       ext(0x81)},
      {"alt-=", "\x1b=", ext(0x83)},
      {"alt-shift-1", "\x1b!", ext(0x78)},
      {"alt-], whose scan code is ESC's byte", "\x1b]", ext(0x1B)},
      {"alt-/", "\x1b/", ext(0x35)},
      {"alt-space is a space, as on the PC", "\x1b ", " "},
      {"alt-[ alone", "\x1b[", ext(0x1A)},
      {"alt-shift-o alone", "\x1bO", ext(0x18)},
      {"escape before a control key", "\x1b\r", "\x1b\r"},
      {"two escapes", "\x1b\x1b", "\x1b\x1b"},
      {"cut-off sequence", "\x1b[1", ext(0)},
      {"NUL is an extended key", std::string(1, '\0'), ext(0x03)},
      {"two keys in one read", "\x1b[A\x1b[B", ext(0x48) + ext(0x50)},
      {"e acute", "\xc3\xa9", "\x82"},
      {"u umlaut", "\xc3\xbc", "\x81"},
      {"sharp s", "\xc3\x9f", "\xe1"},
      {"light shade", "\xe2\x96\x91", "\xb0"},
      {"euro sign has no byte",
       "a\xe2\x82\xac"
       "b",
       "ab"},
      {"four-byte character dropped",
       "\xf0\x9f\x98\x80"
       "b",
       "b"},
      {"stray continuation byte dropped",
       "\x80"
       "a",
       "a"},
      {"cut-off character dropped",
       "\xc3"
       "a",
       "a"},
      {"overlong form dropped",
       "\xe0\x81\x81"
       "a",
       "a"},
      {"cut-off character at the end", "\xc3", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.input), c.keys) << c.name;
}

TEST(KeyDecoder, EraseCharacterOfTheTerminalIsBackspace) {
  EXPECT_EQ(decode("\x17", 0x17), "\x08");
  EXPECT_EQ(decode("\x17", 0x7F), "\x17");
  // A terminal without an erase character (stty erase undef) has VERASE 0.
  EXPECT_EQ(decode(std::string("\0\x7f", 2), 0x00), ext(0x03) + "\x08");
}

TEST(KeyDecoder, AnEscapeAloneWithinTheWaitStaysEscape) {
  KeyDecoder decoder;
  decoder.feed(0x1B);
  decoder.settle();  // nothing came within the short wait
  decoder.feed('s');
  EXPECT_EQ(decoder.pop_key(), 0x1B);
  EXPECT_EQ(decoder.pop_key(), 's');
  EXPECT_FALSE(decoder.has_key());
}

TEST(KeyDecoder, WaitsForTheRestOfAnEscapeSequence) {
  KeyDecoder decoder;
  decoder.feed(0x1B);
  EXPECT_TRUE(decoder.incomplete());
  EXPECT_FALSE(decoder.has_key());
  decoder.feed('[');
  EXPECT_TRUE(decoder.incomplete());
  decoder.feed('A');
  EXPECT_FALSE(decoder.incomplete());
  EXPECT_EQ(decoder.pop_key(), 0);
  EXPECT_EQ(decoder.pop_key(), 0x48);
  EXPECT_FALSE(decoder.has_key());
}

// --- what the terminal receives

TEST(TerminalText, AttributesBecomeSgrWithPcColourNumbers) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},  // light grey on black
      {0x01, "\x1b[0;34;40m"},  // PC blue is ANSI 4
      {0x04, "\x1b[0;31;40m"},  // PC red is ANSI 1
      {0x03, "\x1b[0;36;40m"},  // cyan
      {0x06, "\x1b[0;33;40m"},  // brown
      {0x0A, "\x1b[0;92;40m"},  // light green
      {0x0B, "\x1b[0;96;40m"},  // light cyan
      {0x0E, "\x1b[0;93;40m"},  // yellow
      {0x0F, "\x1b[0;97;40m"},  // white
      {0x08, "\x1b[0;90;40m"},  // dark grey
      {0x1F, "\x1b[0;97;44m"},  // white on blue
      {0x4E, "\x1b[0;93;41m"},  // yellow on red
      {0x8E, "\x1b[0;93;40m"},  // the blink bit is no colour
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::sgr_for_attribute(c.attribute), c.sgr) << int(c.attribute);
  }
}

TEST(TerminalText, ConsoleActsOnFourControlsAndDrawsEveryOtherByte) {
  EXPECT_EQ(platform::console_bytes(0x07), "\a");
  EXPECT_EQ(platform::console_bytes(0x08), "\b");
  EXPECT_EQ(platform::console_bytes(0x0D), "\r");
  EXPECT_EQ(platform::console_bytes(0x0A), "\n");
  EXPECT_EQ(platform::console_bytes('A'), "A");
  EXPECT_EQ(platform::console_bytes(0x09), "\u25CB");  // tab is a glyph here
  EXPECT_EQ(platform::console_bytes(0x1B), "\u2190");
  EXPECT_EQ(platform::console_bytes(0x7F), "\u2302");
  EXPECT_EQ(platform::console_bytes(0xB0), "\u2591");
  EXPECT_EQ(platform::console_bytes(0xFE), "\u25A0");
}

TEST(TerminalText, StandardOutputOnATerminalIsDosTextMode) {
  EXPECT_EQ(platform::terminal_stdout_bytes(0x0A), "\r\n");
  for (std::uint8_t passed : {0x07, 0x08, 0x09, 0x0D, 0x1B}) {
    EXPECT_EQ(platform::terminal_stdout_bytes(passed), std::string(1, static_cast<char>(passed)));
  }
  std::string sequence;
  for (unsigned char c : std::string("\x1b[0;35m")) sequence += platform::terminal_stdout_bytes(c);
  EXPECT_EQ(sequence, "\x1b[0;35m");
  EXPECT_EQ(platform::terminal_stdout_bytes(0x01), "\u263A");
  EXPECT_EQ(platform::terminal_stdout_bytes(0xC9), "\u2554");
  EXPECT_EQ(platform::terminal_stdout_bytes(0xFE), "\u25A0");
}

// --- serial line over a pseudo-terminal

class SerialPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty.slave.empty());
    fs::create_symlink(pty.slave, dir.path / "dosdevices" / "com1");
  }
  // Waits until the status word shows `bits`, or a second has passed.
  std::uint16_t status_within(platform::PosixPlatform& p, std::uint16_t bits) {
    std::uint16_t status = 0;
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
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), tcflag_t{ECHO | ICANON});
  EXPECT_EQ(after.c_cflag & HUPCL, 0u);  // closing must never lower DTR
}

TEST(SerialLine, RefusesWhatIsNoTerminal) {
  TempDir dir;
  std::ofstream(dir.path / "plain") << "x";
  platform::SerialLine line;
  EXPECT_FALSE(line.open((dir.path / "plain").string()));
  EXPECT_FALSE(line.open((dir.path / "missing").string()));
  EXPECT_FALSE(line.open("/dev/null"));
  EXPECT_FALSE(line.is_open());
}

TEST_F(SerialPty, HangUpOfTheOtherEndIsCarrierLossAndTransmitDoesNotWait) {
  platform::PosixPlatform p(dir.path.string());
  ASSERT_EQ(p.serial_initialise(0), platform::SERIAL_DRIVER_PRESENT);
  pty.send("left behind");
  pty.close_master();
  EXPECT_EQ(p.serial_status(0) & platform::STATUS_CARRIER, 0);
  auto start = std::chrono::steady_clock::now();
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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty.close_master();
  });
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1'000'000; ++i) p.serial_transmit(0, 'x');
  hang_up.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(p.serial_status(0) & platform::STATUS_CARRIER, 0);
}

TEST_F(SerialPty, LoweringDtrWithoutModemLinesClosesTheLine) {
  platform::PosixPlatform p(dir.path.string());
  ASSERT_EQ(p.serial_initialise(0), platform::SERIAL_DRIVER_PRESENT);
  p.serial_transmit(0, 'a');
  EXPECT_EQ(pty.read_some(), "a");
  p.serial_set_dtr(0, false);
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
    answer = p.serial_initialise(0);
    p.stdout_put('\n');
    p.serial_transmit(0, 'R');
  }
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  ::close(saved_out);
  ::close(saved_err);
  EXPECT_EQ(answer, platform::SERIAL_DRIVER_PRESENT);
  EXPECT_EQ(pty.read_some(), "R");
  EXPECT_EQ(read_file(errors), "L\n");
}

// --- mailbox

TEST(Mailbox, MapsAnExistingFileSharedWithoutChangingItsSize) {
  TempDir dir;
  fs::path file = dir.path / "area";
  std::string content(204, '\0');
  content[0] = '\xFA';
  content[1] = '\xCE';
  std::ofstream(file, std::ios::binary) << content;
  fs::create_symlink(file, dir.path / "dosdevices" / "int65");

  platform::PosixPlatform p(dir.path.string());
  platform::MailboxArea area = p.mailbox();
  ASSERT_NE(area.data, nullptr);
  ASSERT_EQ(area.size, 204u);
  EXPECT_EQ(area.data[0], 0xFA);
  area.data[10] = 'Q';
  EXPECT_EQ(read_file(file)[10], 'Q');  // visible to the program that owns it

  int fd = ::open(file.c_str(), O_WRONLY);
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
    EXPECT_EQ(p.mailbox().data, nullptr);
  }
  std::ofstream(dir.path / "empty");
  platform::MailboxMapping empty;
  EXPECT_FALSE(empty.map((dir.path / "empty").string()));
  EXPECT_EQ(fs::file_size(dir.path / "empty"), 0u);
  platform::MailboxMapping directory;
  EXPECT_FALSE(directory.map(dir.path.string()));
  platform::MailboxMapping missing;
  EXPECT_FALSE(missing.map((dir.path / "missing").string()));
  EXPECT_FALSE(fs::exists(dir.path / "missing"));
  platform::MailboxMapping fifo;
  ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(fifo.map((dir.path / "fifo").string()));
  EXPECT_EQ(fifo.data(), nullptr);
}

// --- clock arithmetic (the clock itself is never set here)

namespace {
std::timespec local_instant(int year, int month, int day, int hour, int minute, int second,
                            long nanoseconds) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  std::timespec ts{};
  ts.tv_sec = std::mktime(&tm);
  ts.tv_nsec = nanoseconds;
  return ts;
}
}  // namespace

TEST(ClockArithmetic, ReadsLocalDateAndTimeWithHundredths) {
  std::timespec now = local_instant(2026, 3, 15, 10, 20, 30, 456'000'000);
  platform::DosDate date = platform::dos_date_of(now);
  platform::DosTime time = platform::dos_time_of(now);
  EXPECT_EQ(date.year, 2026);
  EXPECT_EQ(date.month, 3);
  EXPECT_EQ(date.day, 15);
  EXPECT_EQ(time.hour, 10);
  EXPECT_EQ(time.minute, 20);
  EXPECT_EQ(time.second, 30);
  EXPECT_EQ(time.hundredths, 45);
}

TEST(ClockArithmetic, NewDateKeepsTheTimeOfDayAndNewTimeKeepsTheDate) {
  std::timespec now = local_instant(2026, 3, 15, 10, 20, 30, 456'000'000);
  auto dated = platform::clock_with_date(now, {2028, 2, 29});
  ASSERT_TRUE(dated);
  EXPECT_EQ(dated->tv_sec, local_instant(2028, 2, 29, 10, 20, 30, 0).tv_sec);
  EXPECT_EQ(dated->tv_nsec, 456'000'000);

  auto timed = platform::clock_with_time(now, {23, 59, 58, 42});
  ASSERT_TRUE(timed);
  EXPECT_EQ(timed->tv_sec, local_instant(2026, 3, 15, 23, 59, 58, 0).tv_sec);
  EXPECT_EQ(timed->tv_nsec, 420'000'000);
}

TEST(ClockArithmetic, RefusesWhatDosRefuses) {
  std::timespec now = local_instant(2026, 3, 15, 10, 20, 30, 0);
  EXPECT_FALSE(platform::clock_with_date(now, {2026, 2, 29}));
  EXPECT_FALSE(platform::clock_with_date(now, {2026, 13, 1}));
  EXPECT_FALSE(platform::clock_with_date(now, {2026, 0, 1}));
  EXPECT_FALSE(platform::clock_with_date(now, {2026, 4, 31}));
  EXPECT_FALSE(platform::clock_with_time(now, {24, 0, 0, 0}));
  EXPECT_FALSE(platform::clock_with_time(now, {12, 60, 0, 0}));
}

// --- the console on a pseudo-terminal of its own

namespace {

// Runs `child` in a process whose controlling terminal (and standard
// output) is a new pseudo-terminal; returns the master and the child's id.
template <typename Child>
pid_t run_on_terminal(int* master, Child child) {
  std::fflush(stdout);
  std::fflush(stderr);
  winsize size{25, 80, 0, 0};
  pid_t pid = forkpty(master, nullptr, nullptr, &size);
  if (pid == 0) {
    child();
    _exit(99);
  }
  return pid;
}

// Reads from the master until `marker` has arrived or `timeout_ms` passed.
std::string read_until(int master, const std::string& marker, int timeout_ms = 5000) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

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
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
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

// Runs `child` in a process of its own without a terminal, with the three
// termination signals at their default; returns its exit status, or that
// of its end by SIGKILL when it has not ended 10 s on. `started` runs in
// the parent once the child has written a byte to `ready`.
template <typename Child, typename Started>
int run_signalled(Child child, Started started) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) signal(sig, SIG_DFL);
    ::close(ready[0]);
    child(ready[1]);
    _exit(99);
  }
  ::close(ready[1]);
  char byte;
  if (::read(ready[0], &byte, 1) == 1) started(pid);
  ::close(ready[0]);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  return wait_exit(pid);
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// Once held, a termination signal is only noted: the wait it falls into and
// every later one return at once, a transmit that waits for room gives its
// byte up without taking the line for stalled, and a second signal changes
// nothing.
TEST(TerminationSignals, HeldOnesAreNotedAndCutEveryWaitShort) {
  TempDir dir;
  PtyPair pty;
  ASSERT_FALSE(pty.slave.empty());
  fs::create_symlink(pty.slave, dir.path / "dosdevices" / "com1");
  int status = run_signalled(
      [&](int ready) {
        platform::PosixPlatform p(dir.path.string());
        if (p.serial_initialise(0) != platform::SERIAL_DRIVER_PRESENT) _exit(2);
        p.hold_termination();
        if (p.termination_noted()) _exit(3);
        if (::write(ready, "R", 1) != 1) _exit(4);
        auto start = std::chrono::steady_clock::now();
        p.wait_ms(20000);
        if (since(start) > std::chrono::seconds(5) || !p.termination_noted()) _exit(5);
        raise(SIGQUIT);
        start = std::chrono::steady_clock::now();
        p.wait_ms(5000);
        // Nobody reads the line, so its queue fills; each byte past it is
        // given up at once.
        for (int i = 0; i < 200'000; ++i) {
          if (!p.serial_transmit(0, 'x')) _exit(6);
        }
        if (since(start) > std::chrono::seconds(2)) _exit(7);
        if ((p.serial_status(0) & platform::STATUS_CARRIER) == 0) _exit(8);
        _exit(0);
      },
      [](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(pid, SIGTERM);
      });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A screen that stopped reading (here standard output, a pipe nobody
// reads) must not hold a call that a signal ends: the write that waits
// gives up, and no later one waits.
TEST(TerminationSignals, AScreenThatStoppedReadingCannotHoldTheEnd) {
  TempDir dir;
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  int status = run_signalled(
      [&](int ready) {
        dup2(screen[1], STDOUT_FILENO);
        platform::PosixPlatform p(dir.path.string());
        p.caller_port_known(0);  // no output held: every byte goes to the pipe
        p.hold_termination();
        if (::write(ready, "R", 1) != 1) _exit(2);
        for (int i = 0; i < 1'000'000; ++i) p.stdout_put('x');
        for (int i = 0; i < 1000; ++i) p.console_put('y');
        _exit(p.termination_noted() ? 0 : 3);
      },
      [](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGTERM);
      });
  ::close(screen[0]);
  ::close(screen[1]);
  EXPECT_TRUE(WIFEXITED(status)) << "still writing 10 s after the signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// nohup, or a BBS that ignores a signal for its children: that one stays
// ignored; the others still count.
TEST(TerminationSignals, OneIgnoredAtTheStartStaysIgnored) {
  TempDir dir;
  int status = run_signalled(
      [&](int ready) {
        signal(SIGTERM, SIG_IGN);
        platform::PosixPlatform p(dir.path.string());
        p.hold_termination();
        raise(SIGTERM);
        if (p.termination_noted()) _exit(2);
        raise(SIGINT);
        if (!p.termination_noted()) _exit(3);
        if (::write(ready, "R", 1) != 1) _exit(4);
        _exit(0);
      },
      [](pid_t) {});
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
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

// --- files

TEST(DosFileReplace, RefusesAFileAnotherProgramHoldsLocked) {
  TempDir dir;
  fs::path file = dir.path / "RINGSEC.CFG";
  std::ofstream(file, std::ios::binary) << "old";
  int holder = ::open(file.c_str(), O_RDWR);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  auto locked = platform::open_host_file(file.string(), platform::OpenMode::ReplaceBinary,
                                         platform::Sharing::DenyWrite);
  EXPECT_FALSE(locked);
  EXPECT_EQ(locked.error, platform::OpenError::SharingViolation);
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
    _exit(!result && result.error == platform::OpenError::Denied ? 0 : 1);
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
        EXPECT_EQ(opened.error, platform::OpenError::SharingViolation);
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
      EXPECT_EQ(opened.error, platform::OpenError::Denied) << path;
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

// A sender that trickles bytes holds the reader no longer than the limit;
// one that closes ends it at once, with everything it sent.
TEST(TimedInput, EndsAtTheLimitHoweverTheBytesTrickle) {
  for (bool trickle : {true, false}) {
    SCOPED_TRACE(trickle ? "trickling" : "closing");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread sender([&] {
      for (int i = 0; i < (trickle ? 40 : 3); ++i) {
        if (::write(fds[1], "x", 1) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      ::close(fds[1]);
    });
    auto start = std::chrono::steady_clock::now();
    platform::TimedInput buffer(fds[0], 300);
    std::istream in(&buffer);
    std::string got;
    for (char c; in.get(c);) got.push_back(c);
    auto took = std::chrono::steady_clock::now() - start;
    sender.join();
    ::close(fds[0]);
    EXPECT_EQ(buffer.ran_out(), trickle);
    if (trickle) {
      EXPECT_GE(took, std::chrono::milliseconds(290));  // counted in whole milliseconds
      EXPECT_LT(took, std::chrono::milliseconds(600));
      EXPECT_GE(got.size(), 5u);
      EXPECT_LT(got.size(), 40u);
    } else {
      EXPECT_EQ(got, "xxx");
      EXPECT_LT(took, std::chrono::milliseconds(300));
    }
  }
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
