// Where PosixPlatform's local output goes. The answering program may hand
// RINGSEC the caller's line itself as its terminal or standard output, so
// local output is held until the caller's port is known; then it goes
// where the console and standard output are not that line.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/posix_device.h"
#include "platform/posix_platform.h"
#include "platform/posix_platform_state.h"

namespace platform {
namespace {

// Only the port the configuration names can be the caller's line; while it
// is unknown, any of the four counts.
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
CallerLines caller_lines(const Installation& installation, int com_number,
                         const DeviceId& controlling) {
  CallerLines lines;
  if (com_number == 0) return lines;
  for (int n = 1; n <= PORTS; ++n) {
    if (com_number >= 1 && com_number <= PORTS && n != com_number) continue;
    lines.ports[n - 1] = device_at(serial_device_place(installation, n), controlling);
  }
  return lines;
}

}  // namespace

// The caller's line is never the local screen: when the console or
// standard output is the caller's port, their text goes to standard error
// when that is another device, else nowhere. Decided before the first byte
// of output leaves, so that the caller's first bytes are the probe.
void PosixPlatform::State::keep_local_output_off_the_line(int com_number) {
  DeviceId controlling = device_of(console_fd.get());
  CallerLines ports = caller_lines(installation, com_number, controlling);
  Sink elsewhere;
  if (fcntl(STDERR_FILENO, F_GETFD) != -1 && !ports.include(device_of(STDERR_FILENO))) {
    elsewhere = Sink{STDERR_FILENO, isatty(STDERR_FILENO) == 1};
  }
  if (ports.include(controlling)) {
    // The terminal is the caller's: its settings are left to the serial
    // line, and no key is read from it.
    console_fd.reset();
    console = elsewhere;
    // A hang-up of this terminal is the caller's carrier loss, which the
    // status call reports so that the call is still logged.
    std::signal(SIGHUP, SIG_IGN);
  } else if (console.fd >= 0 && !console.terminal && ports.include(device_of(console.fd))) {
    console = elsewhere;
  }
  if (ports.include(device_of(STDOUT_FILENO))) out = elsewhere;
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
        if (s_->console.terminal) s_->local.put(s_->console.fd, "\a");
        break;
    }
  }
}

void PosixPlatform::caller_port_known(std::uint8_t com_port) {
  settle_console(com_port);
}

}  // namespace platform
