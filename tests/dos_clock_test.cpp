// The arithmetic of a DOS date and time over the local zone (the clock
// itself is never set here).
#include "platform/dos_clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace ringsec {
namespace {

// Builds expected instants through the C library's own local-zone rules, so the tests hold in
// whatever zone the machine runs.
std::timespec local_instant(int year, int month, int day, int hour, int minute, int second,
                            long nanoseconds) {
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0, so March 2026 goes in as 126 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out whether summer time applies; the 0 left by tm{} would claim it does
  // not and could shift the instant by an hour.
  tm.tm_isdst = -1;
  std::timespec ts{};
  ts.tv_sec = std::mktime(&tm);
  ts.tv_nsec = nanoseconds;
  return ts;
}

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
  // 456 ms is cut down to 45 hundredths, not rounded up to 46.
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
  // The new hundredths replace the old fraction: 42 * 10,000,000 ns, with nothing left of the 456
  // ms.
  EXPECT_EQ(timed->tv_nsec, 420'000'000);
}

TEST(ClockArithmetic, RefusesWhatDosRefuses) {
  std::timespec now = local_instant(2026, 3, 15, 10, 20, 30, 0);
  // 2026 is no leap year. mktime would quietly turn this date into 1 March, so a refusal needs a
  // check of its own.
  EXPECT_FALSE(platform::clock_with_date(now, {2026, 2, 29}));
  EXPECT_FALSE(platform::clock_with_date(now, {2026, 13, 1}));
  EXPECT_FALSE(platform::clock_with_date(now, {2026, 0, 1}));
  EXPECT_FALSE(platform::clock_with_date(now, {2026, 4, 31}));
  EXPECT_FALSE(platform::clock_with_time(now, {24, 0, 0, 0}));
  EXPECT_FALSE(platform::clock_with_time(now, {12, 60, 0, 0}));
}

}  // namespace
}  // namespace ringsec
