// PosixPlatform's clock and waits: waits and deadlines on the monotonic
// clock, the calendar clock read and set as the DOS services do.
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/posix_clock.h"
#include "platform/posix_platform.h"
#include "platform/posix_platform_state.h"
#include "platform/posix_termination.h"

namespace platform {
namespace {

std::int64_t monotonic_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

timespec realtime_now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

// A noted termination signal ends the wait: the call is to end at once.
void PosixPlatform::wait_ms(unsigned milliseconds) {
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
  return dos_date_of(realtime_now());
}

DosTime PosixPlatform::get_time() {
  return dos_time_of(realtime_now());
}

// Without the privilege to set the clock (EPERM), it stays as it is.
void PosixPlatform::set_date(const DosDate& date) {
  if (auto value = clock_with_date(realtime_now(), date)) clock_settime(CLOCK_REALTIME, &*value);
}

void PosixPlatform::set_time(const DosTime& time) {
  if (auto value = clock_with_time(realtime_now(), time)) clock_settime(CLOCK_REALTIME, &*value);
}

std::uint32_t PosixPlatform::calendar_seconds() {
  return static_cast<std::uint32_t>(std::time(nullptr));
}

}  // namespace platform
