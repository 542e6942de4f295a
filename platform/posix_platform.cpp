// PosixPlatform's start and end, the mailbox, files and system log, and
// write_all, through which all local output is written. Each service has a
// file of its own:
// posix_platform_console (console, keys, speaker), posix_platform_local_output
// (where local output goes once the caller's port is known),
// posix_platform_stdout, posix_platform_serial and posix_platform_time
// (clock and waits).
#include "platform/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/posix_io.h"
#include "platform/posix_platform_state.h"
#include "platform/posix_terminal_restore.h"
#include "platform/posix_termination.h"
#include "platform/privileges.h"
#include "platform/system_log.h"

namespace platform {
namespace {

// Once a termination signal is noted, a screen that takes nothing now gets
// nothing: no write may hold the end of the call. The signal itself ends a
// write that was already waiting (EINTR).
bool may_write(int fd) {
  if (!termination_signal_noted()) return true;
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

}  // namespace

void write_all(int fd, std::string_view bytes) {
  if (fd < 0) return;
  std::size_t done = 0;
  int interruptions = 0;
  while (done < bytes.size()) {
    if (!may_write(fd)) return;
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR && ++interruptions < RETRY_LIMIT) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever started us: wait a while
      // for room, then drop the rest rather than hang on a stalled reader.
      pollfd p[2] = {{fd, POLLOUT, 0}, {termination_fd(), POLLIN, 0}};
      int ready = ::poll(p, 2, 1000);
      if (ready == 0 || (ready < 0 && errno != EINTR) || termination_signal_noted()) return;
    } else {
      return;  // the reader has gone
    }
  }
}

void GatheredOutput::put(int fd, std::string_view bytes) {
  if (fd < 0 || bytes.empty()) return;
  if (fd != fd_) write_out();
  fd_ = fd;
  bytes_.append(bytes);
  if (bytes_.size() >= RUN_LIMIT) write_out();
}

void GatheredOutput::write_out() {
  if (!bytes_.empty()) write_all(fd_, bytes_);
  bytes_.clear();
}

namespace {

// The standard handles come first: the installation's descriptor must not
// take one of their numbers.
Installation open_after_standard_handles(const std::string& install_dir) {
  open_closed_standard_handles();
  return Installation::open(install_dir);
}

}  // namespace

PosixPlatform::PosixPlatform(const std::string& install_dir, unsigned wait_divisor)
    : PosixPlatform(open_after_standard_handles(install_dir), wait_divisor) {}

PosixPlatform::PosixPlatform(Installation installation, unsigned wait_divisor)
    : s_(std::make_unique<State>()) {
  s_->installation = std::move(installation);
  s_->clock.set_rights(MachineClockRights{machine_clock_asked(), holds_clock_capability()});
  s_->wait_divisor = wait_divisor == 0 ? 1 : wait_divisor;
  open_closed_standard_handles();
  catch_termination_signals();
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTTOU, SIG_IGN);
  // A write past the file-size limit then fails (EFBIG) and the file is put
  // back, rather than the process dying with the console left raw.
  std::signal(SIGXFSZ, SIG_IGN);
  handle_if_default(SIGHUP, note_console_hang_up, SA_RESTART);
  s_->out = State::Sink{STDOUT_FILENO, isatty(STDOUT_FILENO) == 1};
  // The console is left as it is until the caller's port is known.
  s_->open_console();
}

PosixPlatform::~PosixPlatform() {
  settle_console(PORT_UNKNOWN);
  s_->local.write_out();
  std::fflush(stdout);
  s_->release_lines();
  restore_terminal();
}

// --- mailbox

std::size_t PosixPlatform::mailbox_size() {
  return s_->looked_up_mailbox().size();
}

bool PosixPlatform::mailbox_read(std::size_t offset, void* out, std::size_t size) {
  return s_->looked_up_mailbox().read(offset, out, size);
}

bool PosixPlatform::mailbox_write(std::size_t offset, const void* data, std::size_t size) {
  return s_->looked_up_mailbox().write(offset, data, size);
}

// --- files

OpenResult PosixPlatform::open_file(const char* dos_path, OpenMode mode, Sharing sharing) {
  DosPlace place = locate_dos_path(s_->installation, dos_path);
  // The stage says the file could not be opened; the sysop learns here
  // which folder or link root would not pass.
  if (place.fault.kind == FaultKind::Untrusted) {
    system_log_error(untrusted_path_text(dos_path, place).c_str());
  }
  return open_place(place, mode, sharing);
}

// --- termination signals

void PosixPlatform::hold_termination() {
  hold_termination_signals();
}

bool PosixPlatform::termination_noted() {
  return termination_signal_noted();
}

// --- system log

void PosixPlatform::system_log_error(const char* text) {
  log_system_error("ringsec", s_->installation.name() + ": " + printable_log_text(text));
}

// --- exit

void PosixPlatform::exit_process(int code) {
  // Ended before the configuration named the port: any may be the line.
  settle_console(PORT_UNKNOWN);
  s_->local.write_out();
  std::fflush(stdout);
  std::fflush(stderr);
  // A run that stops at start-up, after the port was opened and before a
  // call's end released it, leaves no line raw either: a port that is the
  // sysop's own terminal first, then the console's own settings.
  s_->release_lines();
  restore_terminal();
  std::exit(code);
}

}  // namespace platform
