// What the parts of PosixPlatform share: the descriptors and settings of
// one run, and the few helpers more than one service needs. Private to
// platform/: nothing outside includes it.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/posix_io.h"
#include "platform/posix_mailbox.h"
#include "platform/posix_platform.h"
#include "platform/posix_serial.h"
#include "platform/run_clock.h"

namespace platform {

inline constexpr int PORTS = 4;
// The caller's port before the configuration names it: any of the four
// may be the line.
inline constexpr int PORT_UNKNOWN = -1;
// How long the rest of a key's escape sequence may take to arrive after
// its ESC; a lone ESC is the Escape key.
inline constexpr std::uint64_t ESCAPE_WAIT_MS = 50;

// The machine's calendar clock: CLOCK_REALTIME.
class SystemClock final : public MachineClock {
 public:
  std::timespec now() override;
  Fault set(const std::timespec& value) override;
};

// Set once the controlling terminal has hung up (the sysop's session or
// window closed). That is not the caller leaving: only the line's carrier
// says so, and the call goes on without the console.
extern volatile std::sig_atomic_t console_hung_up;
void note_console_hang_up(int);

void write_all(int fd, std::string_view bytes);

// Local output gathered into runs: a call's text would otherwise cost a
// system call per byte on each screen. One run for every destination, in
// the order written (the console and standard output may be one terminal):
// a byte for another descriptor first writes out what was gathered.
class GatheredOutput {
 public:
  void put(int fd, std::string_view bytes);
  // Writes out what was gathered: before every wait and every look at the
  // keys, and at the end, so that the screen is never behind the call.
  void write_out();

 private:
  static constexpr std::size_t RUN_LIMIT = 4096;
  int fd_ = -1;
  std::string bytes_;
};

struct PosixPlatform::State {
  // Where a stream of local output goes: a descriptor (-1 for nowhere),
  // and whether a terminal renders it.
  struct Sink {
    int fd = -1;
    bool terminal = false;
  };
  // A piece of local output made before the caller's port is known.
  struct Held {
    enum class Kind : std::uint8_t { Clear, Goto, ClearRow, Attribute, Put, Stdout, Bell };
    Kind kind;
    int a = 0;
    int b = 0;
  };

  Installation installation;  // opened once; its name() as the system log names it
  unsigned wait_divisor = 1;
  OwnedFd console_fd;  // the controlling terminal while it is the console
  Sink console;
  Sink out;
  bool out_on_console = false;  // standard output is the console's terminal
  bool console_lost = false;    // the console has hung up and is left alone
  bool keys = false;            // keys are read from console_fd
  bool port_pending = true;     // the caller's port is not known yet
  std::vector<Held> held;       // local output made until it is
  KeyDecoder decoder;
  std::uint64_t last_key_byte_ms = 0;
  int attribute = -1;    // the attribute last sent; -1 when unknown
  bool speaker = true;   // KIOCSOUND not yet refused
  GatheredOutput local;  // what goes to the console and standard output
  SerialLine lines[PORTS];
  MailboxFile mailbox;
  bool mailbox_looked_up = false;
  MailboxFile& looked_up_mailbox() {
    if (!mailbox_looked_up) {
      mailbox_looked_up = true;
      mailbox.open(mailbox_place(installation));
    }
    return mailbox;
  }
  SystemClock system_clock;
  RunClock clock{system_clock};

  void open_console();
  void leave_lost_console();
  void keep_local_output_off_the_line(int com_number);
  // True when the output is held, to be shown once the port is known.
  bool hold(Held::Kind kind, int a = 0, int b = 0) {
    if (!port_pending) return false;
    held.push_back(Held{kind, a, b});
    return true;
  }
  void take_console_keys();
  void gather_keys(int timeout_ms);
  void settle_keys_if_due();
  SerialLine* line(std::uint8_t port) { return port < PORTS ? &lines[port] : nullptr; }
  // Each line's output run written out: before every wait.
  void send_pending_output() {
    local.write_out();
    for (SerialLine& l : lines) l.send_pending();
  }
  // Every line still open released, its settings put back (DTR kept up).
  void release_lines() {
    for (SerialLine& l : lines) l.release();
  }
  void control(std::string_view bytes) {
    leave_lost_console();
    if (console.terminal) local.put(console.fd, bytes);
  }
};

}  // namespace platform
