// PosixPlatform's clock and waits: waits and deadlines on the monotonic
// clock, RINGSEC's own calendar clock over the machine's, and the machine's
// set only as the sysop asked.
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/posix_io.h"
#include "platform/posix_platform.h"
#include "platform/posix_platform_state.h"
#include "platform/posix_termination.h"
#include "platform/system_log.h"

namespace platform {

std::timespec SystemClock::now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

Fault SystemClock::set(const std::timespec& value) {
  if (clock_settime(CLOCK_REALTIME, &value) == 0) return Fault{};
  return Fault{FaultKind::Failed, errno};
}

// A noted termination signal ends the wait: the call is to end at once.
void PosixPlatform::wait_ms(unsigned milliseconds) {
  s_->send_pending_output();
  milliseconds /= s_->wait_divisor;
  const std::int64_t until = monotonic_ns() + std::int64_t{milliseconds} * 1'000'000;
  pollfd termination{termination_fd(), POLLIN, 0};
  while (!termination_signal_noted()) {
    std::int64_t left = until - monotonic_ns();
    if (left <= 0) return;
    timespec timeout{static_cast<time_t>(left / 1'000'000'000),
                     static_cast<long>(left % 1'000'000'000)};
    ::ppoll(&termination, 1, &timeout, nullptr);
  }
}

// In the program's milliseconds: shortened waits make its clock run faster.
std::uint64_t PosixPlatform::monotonic_clock_ms() {
  return monotonic_ms() * s_->wait_divisor;
}

DosDate PosixPlatform::get_date() {
  return s_->clock.date();
}

DosTime PosixPlatform::get_time() {
  return s_->clock.time();
}

void PosixPlatform::set_date(const DosDate& date) {
  s_->clock.set_date(date);
}

void PosixPlatform::set_time(const DosTime& time) {
  s_->clock.set_time(time);
}

void PosixPlatform::set_machine_clock() {
  MachineClockOutcome outcome = s_->clock.set_machine_clock();
  std::string text = outcome.log_text();
  if (!text.empty())
    log_system("ringsec", outcome.log_level(), s_->installation.name() + ": " + text);
}

std::uint32_t PosixPlatform::calendar_seconds() {
  return static_cast<std::uint32_t>(std::time(nullptr));
}

}  // namespace platform
