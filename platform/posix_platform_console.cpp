// PosixPlatform's local console: the controlling terminal in raw mode, its
// keys, its settings put back on every way out, the hang-up of the sysop's
// session, and the PC speaker behind it.
#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"
#include "platform/posix_platform.h"
#include "platform/posix_platform_state.h"
#include "platform/posix_text.h"

namespace platform {
namespace {

constexpr unsigned long PIT_HZ = 1193180;

// The console settings to put back, reachable from the termination
// signals' handler and atexit.
int restore_fd = -1;
termios restore_settings;
volatile std::sig_atomic_t restore_armed = 0;

void restore_terminal_at_exit() {
  restore_terminal();
}

void arm_terminal_restore(int fd, const termios& settings) {
  static bool registered = false;
  restore_fd = fd;
  restore_settings = settings;
  restore_armed = 1;
  if (registered) return;
  registered = true;
  std::atexit(restore_terminal_at_exit);
}

// Identity of the device behind a descriptor. /dev/tty stands for the
// controlling terminal, so for a terminal the kernel is asked which one.
struct DeviceId {
  bool valid = false;
  bool character = false;
  dev_t rdev = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

DeviceId device_of(int fd) {
  DeviceId id;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return id;
  id.valid = true;
  id.character = S_ISCHR(st.st_mode);
  id.rdev = st.st_rdev;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  unsigned int real = 0;
  if (id.character && isatty(fd) && ioctl(fd, TIOCGDEV, &real) == 0) {
    id.rdev = makedev(major(real), minor(real));
  }
  return id;
}

bool same_device(const DeviceId& x, const DeviceId& y) {
  if (!x.valid || !y.valid) return false;
  if (x.character && y.character) return x.rdev == y.rdev;
  return x.dev == y.dev && x.ino == y.ino;
}

// The device a COM port's path names, links followed. /dev/tty stands for
// the controlling terminal, whose real device is `controlling`.
DeviceId device_at(const std::string& path, const DeviceId& controlling) {
  DeviceId id;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return id;
  id.valid = true;
  id.character = S_ISCHR(st.st_mode);
  id.rdev = st.st_rdev;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  if (id.character && st.st_rdev == makedev(5, 0)) return controlling;
  return id;
}

// The answering program may hand RINGSEC the caller's line itself as its
// terminal or standard output. Only the port the configuration names can be
// that line; while it is unknown, any of the four counts.
struct CallerLines {
  DeviceId ports[PORTS];
  bool include(const DeviceId& id) const {
    for (const DeviceId& port : ports) {
      if (same_device(port, id)) return true;
    }
    return false;
  }
};

// COMn alone for n from 1 to 4, none for 0, all four for anything else.
CallerLines caller_lines(const std::string& install_dir, int com_number,
                         const DeviceId& controlling) {
  CallerLines lines;
  if (com_number == 0) return lines;
  for (int n = 1; n <= PORTS; ++n) {
    if (com_number >= 1 && com_number <= PORTS && n != com_number) continue;
    lines.ports[n - 1] = device_at(serial_device_path(install_dir, n), controlling);
  }
  return lines;
}

}  // namespace

volatile std::sig_atomic_t console_hung_up = 0;

void note_console_hang_up(int) {
  console_hung_up = 1;
}

void restore_terminal() {
  if (restore_armed) {
    restore_armed = 0;
    tcsetattr(restore_fd, TCSANOW, &restore_settings);
  }
}

void PosixPlatform::State::open_console() {
  int fd;
  do {
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && !isatty(fd)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    // No terminal: local output joins standard output as it stands.
    console = Sink{STDOUT_FILENO, false};
    return;
  }
  console_fd = fd;
  console = Sink{fd, true};
  out_on_console = same_device(device_of(STDOUT_FILENO), device_of(fd));
}

void PosixPlatform::State::take_console_keys() {
  if (console_fd < 0) return;
  int fd = console_fd;
  keys = true;
  if (tcgetattr(fd, &console_original) == 0) {
    decoder = KeyDecoder(console_original.c_cc[VERASE]);
    termios raw = console_original;
    cfmakeraw(&raw);  // no echo, no line editing, no signals, no output processing
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    arm_terminal_restore(fd, console_original);
    console_raw = tcsetattr(fd, TCSANOW, &raw) == 0;
    if (!console_raw) restore_armed = 0;
  }
}

// Once the console has hung up, local output goes nowhere and no key is
// waiting any more. Its settings stay armed for the way out, in case the
// hang-up signal came from a program while the terminal is still there.
void PosixPlatform::State::leave_lost_console() {
  if (!console_hung_up || console_fd < 0 || console_lost) return;
  console_lost = true;
  keys = false;
  decoder.settle();
  if (console.fd == console_fd) console = Sink{};
  if (out_on_console) out = Sink{};
  attribute = -1;
}

// The caller's line is never the local screen: when the console or
// standard output is the caller's port, their text goes to standard error
// when that is another device, else nowhere. Decided before the first byte
// of output leaves, so that the caller's first bytes are the probe.
void PosixPlatform::State::keep_local_output_off_the_line(int com_number) {
  DeviceId controlling = device_of(console_fd);
  CallerLines ports = caller_lines(install_dir, com_number, controlling);
  Sink elsewhere;
  if (fcntl(STDERR_FILENO, F_GETFD) != -1 && !ports.include(device_of(STDERR_FILENO))) {
    elsewhere = Sink{STDERR_FILENO, isatty(STDERR_FILENO) == 1};
  }
  if (ports.include(controlling)) {
    // The terminal is the caller's: its settings are left to the serial
    // line, and no key is read from it.
    ::close(console_fd);
    console_fd = -1;
    console = elsewhere;
    // A hang-up of this terminal is the caller's carrier loss, which the
    // status call reports so that the call is still logged.
    std::signal(SIGHUP, SIG_IGN);
  } else if (console.fd >= 0 && !console.terminal && ports.include(device_of(console.fd))) {
    console = elsewhere;
  }
  if (ports.include(device_of(STDOUT_FILENO))) out = elsewhere;
}

void PosixPlatform::State::settle_keys_if_due() {
  if (decoder.incomplete() && monotonic_ms() - last_key_byte_ms >= ESCAPE_WAIT_MS) {
    decoder.settle();
  }
}

void PosixPlatform::State::gather_keys(int timeout_ms) {
  pollfd p{console_fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, timeout_ms);
  } while (n < 0 && errno == EINTR && !console_hung_up);
  if (n <= 0) return;
  unsigned char buffer[64];
  ssize_t got;
  do {
    got = ::read(console_fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (got <= 0) {
    // The terminal has gone, with or without a hang-up signal.
    console_hung_up = 1;
    leave_lost_console();
    return;
  }
  for (ssize_t i = 0; i < got; ++i) decoder.feed(buffer[i]);
  last_key_byte_ms = monotonic_ms();
}

void PosixPlatform::settle_console(int com_number) {
  if (!s_->port_pending) return;
  s_->port_pending = false;
  s_->keep_local_output_off_the_line(com_number);
  s_->take_console_keys();
  std::vector<State::Held> held;
  held.swap(s_->held);
  for (const State::Held& h : held) {
    switch (h.kind) {
      case State::Held::Kind::Clear:
        console_clear();
        break;
      case State::Held::Kind::Goto:
        console_goto(h.a, h.b);
        break;
      case State::Held::Kind::ClearRow:
        console_clear_to_end_of_row();
        break;
      case State::Held::Kind::Attribute:
        console_set_attribute(static_cast<std::uint8_t>(h.a));
        break;
      case State::Held::Kind::Put:
        console_put(static_cast<std::uint8_t>(h.a));
        break;
      case State::Held::Kind::Stdout:
        stdout_put(static_cast<std::uint8_t>(h.a));
        break;
      case State::Held::Kind::Bell:
        s_->leave_lost_console();
        if (s_->console.terminal) write_all(s_->console.fd, "\a");
        break;
    }
  }
}

// --- local console

// Asked before the port is known: the console as it stands.
std::uint8_t PosixPlatform::video_mode() {
  return s_->console.terminal ? 3 : 7;
}

void PosixPlatform::caller_port_known(std::uint8_t com_port) {
  settle_console(com_port);
}

void PosixPlatform::console_clear() {
  if (s_->hold(State::Held::Kind::Clear)) return;
  s_->control("\x1b[H\x1b[2J");
}

void PosixPlatform::console_goto(int column, int row) {
  if (s_->hold(State::Held::Kind::Goto, column, row)) return;
  s_->control("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void PosixPlatform::console_clear_to_end_of_row() {
  if (s_->hold(State::Held::Kind::ClearRow)) return;
  s_->control("\x1b[K");
}

void PosixPlatform::console_set_attribute(std::uint8_t attribute) {
  if (s_->hold(State::Held::Kind::Attribute, attribute)) return;
  s_->leave_lost_console();
  if (!s_->console.terminal || s_->attribute == attribute) return;
  s_->attribute = attribute;
  write_all(s_->console.fd, sgr_for_attribute(attribute));
}

void PosixPlatform::console_put(std::uint8_t byte) {
  if (s_->hold(State::Held::Kind::Put, byte)) return;
  s_->leave_lost_console();
  if (s_->console.terminal) {
    write_all(s_->console.fd, console_bytes(byte));
  } else {
    char raw = static_cast<char>(byte);
    write_all(s_->console.fd, std::string_view(&raw, 1));
  }
}

bool PosixPlatform::console_key_waiting() {
  s_->leave_lost_console();
  if (s_->decoder.has_key()) return true;
  if (!s_->keys) return false;
  s_->gather_keys(0);
  s_->settle_keys_if_due();
  return s_->decoder.has_key();
}

std::uint8_t PosixPlatform::console_read_key() {
  while (!s_->decoder.has_key()) {
    s_->leave_lost_console();
    if (!s_->keys) return 0x1B;  // no keyboard: as if Escape were pressed
    int timeout = -1;
    if (s_->decoder.incomplete()) {
      std::uint64_t waited = monotonic_ms() - s_->last_key_byte_ms;
      if (waited >= ESCAPE_WAIT_MS) {
        s_->decoder.settle();
        continue;
      }
      timeout = static_cast<int>(ESCAPE_WAIT_MS - waited);
    }
    s_->gather_keys(timeout);
    s_->settle_keys_if_due();
  }
  return s_->decoder.pop_key();
}

// --- speaker

void PosixPlatform::sound_tone(unsigned hertz, unsigned milliseconds) {
  if (s_->hold(State::Held::Kind::Bell)) {
    wait_ms(milliseconds);
    return;
  }
  s_->leave_lost_console();
  int fd = s_->console_fd;
  bool own_console = fd >= 0 && s_->console.fd == fd;
  if (own_console && s_->speaker && hertz > 0) {
    if (ioctl(fd, KIOCSOUND, static_cast<unsigned long>(PIT_HZ / hertz)) == 0) {
      wait_ms(milliseconds);
      ioctl(fd, KIOCSOUND, 0UL);
      return;
    }
    s_->speaker = false;  // no PC speaker behind this terminal
  }
  if (s_->console.terminal) write_all(s_->console.fd, "\a");
  wait_ms(milliseconds);
}

void PosixPlatform::sound_silence(unsigned milliseconds) {
  wait_ms(milliseconds);
}

}  // namespace platform
