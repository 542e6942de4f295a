// PosixPlatform's clock and waits: waits and deadlines on the monotonic
// clock, the calendar clock read and set as the DOS services do.
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/posix_clock.h"
#include "platform/posix_platform.h"
#include "platform/posix_platform_state.h"

namespace platform {
namespace {

timespec realtime_now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

void PosixPlatform::wait_ms(unsigned milliseconds) {
  milliseconds /= s_->wait_divisor;
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(milliseconds / 1000);
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
  if (until.tv_nsec >= 1'000'000'000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1'000'000'000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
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
