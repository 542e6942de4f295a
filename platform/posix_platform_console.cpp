// PosixPlatform's local console: the controlling terminal in raw mode, its
// keys, the hang-up of the sysop's session, and the PC speaker behind it.
// Its settings are put back by posix_terminal_restore; where its output
// goes, once the caller's port is known, posix_platform_local_output says.
#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix_device.h"
#include "platform/posix_io.h"
#include "platform/posix_platform.h"
#include "platform/posix_platform_state.h"
#include "platform/posix_terminal_restore.h"
#include "platform/terminal_text.h"

namespace platform {
namespace {

constexpr unsigned long PIT_HZ = 1193180;

}  // namespace

volatile std::sig_atomic_t console_hung_up = 0;

void note_console_hang_up(int) {
  console_hung_up = 1;
}

// The controlling terminal may be the caller's line until the port is
// known: its signal characters go off at once, if the program's start has
// not turned them off already.
void PosixPlatform::State::open_console() {
  OwnedFd fd = open_retrying("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (!fd || !isatty(fd.get())) {
    // No terminal: local output joins standard output as it stands.
    console = Sink{STDOUT_FILENO, false};
    return;
  }
  quiet_terminal_signals(fd.get());
  console = Sink{fd.get(), true};
  out_on_console = same_device(device_of(STDOUT_FILENO), device_of(fd.get()));
  console_fd = std::move(fd);
}

// The sysop's own console: raw, built from the settings saved before any
// change, so that no way out leaves the terminal raw. Its signal
// characters come back as they were: Ctrl-C at the console still ends a
// run there.
void PosixPlatform::State::take_console_keys() {
  if (!console_fd) return;
  int fd = console_fd.get();
  keys = true;
  if (!save_terminal_settings(fd)) return;
  const termios& original = saved_terminal_settings();
  decoder = KeyDecoder(original.c_cc[VERASE]);
  termios raw = original;
  cfmakeraw(&raw);  // no echo, no line editing, no signals, no output processing
  raw.c_lflag |= original.c_lflag & ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
}

// Once the console has hung up, local output goes nowhere and no key is
// waiting any more. Its settings stay armed for the way out, in case the
// hang-up signal came from a program while the terminal is still there.
void PosixPlatform::State::leave_lost_console() {
  if (!console_hung_up || !console_fd || console_lost) return;
  console_lost = true;
  keys = false;
  decoder.settle();
  if (console.fd == console_fd.get()) console = Sink{};
  if (out_on_console) out = Sink{};
  attribute = -1;
}

void PosixPlatform::State::settle_keys_if_due() {
  if (decoder.incomplete() && monotonic_ms() - last_key_byte_ms >= ESCAPE_WAIT_MS) {
    decoder.settle();
  }
}

void PosixPlatform::State::gather_keys(int timeout_ms) {
  // The screen and the caller's line are sent whole before a key is
  // waited for.
  send_pending_output();
  pollfd p{console_fd.get(), POLLIN, 0};
  int n;
  int interruptions = 0;
  do {
    n = ::poll(&p, 1, timeout_ms);
  } while (n < 0 && errno == EINTR && !console_hung_up && !termination_signal_noted() &&
           ++interruptions < RETRY_LIMIT);
  if (n <= 0) return;
  unsigned char buffer[64];
  ssize_t got = retrying([&] { return ::read(console_fd.get(), buffer, sizeof buffer); });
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

// --- local console

// Asked before the port is known: the console as it stands.
std::uint8_t PosixPlatform::video_mode() {
  return s_->console.terminal ? 3 : 7;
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
  s_->local.put(s_->console.fd, sgr_for_attribute(attribute));
}

void PosixPlatform::console_put(std::uint8_t byte) {
  if (s_->hold(State::Held::Kind::Put, byte)) return;
  s_->leave_lost_console();
  if (s_->console.terminal) {
    s_->local.put(s_->console.fd, console_bytes(byte));
  } else {
    char raw = static_cast<char>(byte);
    s_->local.put(s_->console.fd, std::string_view(&raw, 1));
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
  int fd = s_->console_fd.get();
  bool own_console = fd >= 0 && s_->console.fd == fd;
  if (own_console && s_->speaker && hertz > 0) {
    if (ioctl(fd, KIOCSOUND, static_cast<unsigned long>(PIT_HZ / hertz)) == 0) {
      wait_ms(milliseconds);
      ioctl(fd, KIOCSOUND, 0UL);
      return;
    }
    s_->speaker = false;  // no PC speaker behind this terminal
  }
  if (s_->console.terminal) s_->local.put(s_->console.fd, "\a");
  wait_ms(milliseconds);
}

void PosixPlatform::sound_silence(unsigned milliseconds) {
  wait_ms(milliseconds);
}

}  // namespace platform
