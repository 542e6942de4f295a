/*
 * Checks dates and times against fixed ranges and converts between them and a clock value through
 * the C library's local time zone. Building a clock value validates the input first, then fills
 * local fields and lets mktime turn them back into seconds. To change only the date or only the
 * time, the fields of the present value are taken and one half is overwritten. A refused input or
 * a failed conversion gives an empty result.
 */
#include "platform/dos_clock.h"

#include <ctime>
#include <optional>

namespace platform {

bool dos_date_valid(const DosDate& date) {
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date.year < 1980 || date.year > 2099) return false;
  if (date.month < 1 || date.month > 12) return false;
  // 2000 is a leap year by the 400 rule; 2100, which the century rule would exclude, is already
  // out of range.
  bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  int days = DAYS[date.month - 1] + ((date.month == 2 && leap) ? 1 : 0);
  return date.day >= 1 && date.day <= days;
}

bool dos_time_valid(const DosTime& time) {
  return time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 &&
         time.second >= 0 && time.second <= 59 && time.hundredths >= 0 && time.hundredths <= 99;
}

namespace {

std::tm local_time(const std::timespec& now) {
  std::time_t seconds = now.tv_sec;
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

std::optional<std::timespec> from_local(std::tm tm, long nanoseconds) {
  tm.tm_isdst = -1;  // let the zone's rules decide for the new value
  std::time_t seconds = std::mktime(&tm);
  // The failure value is also the second before the epoch, but a local date from 1980 on cannot
  // land there.
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  std::timespec result{};
  result.tv_sec = seconds;
  result.tv_nsec = nanoseconds;
  return result;
}

}  // namespace

DosDate dos_date_of(const std::timespec& now) {
  std::tm tm = local_time(now);
  return DosDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

DosTime dos_time_of(const std::timespec& now) {
  std::tm tm = local_time(now);
  // A leap second reads as the last second of its minute.
  int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  // The division truncates, so 987,654,321 nanoseconds give 98 hundredths and the result never
  // reaches 100.
  return DosTime{tm.tm_hour, tm.tm_min, second, static_cast<int>(now.tv_nsec / 10'000'000)};
}

std::optional<std::timespec> clock_at(const DosDate& date, const DosTime& time) {
  // Checked first because mktime would not refuse 30 February but carry it over into March.
  if (!dos_date_valid(date) || !dos_time_valid(time)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  tm.tm_sec = time.second;
  return from_local(tm, static_cast<long>(time.hundredths) * 10'000'000L);
}

std::optional<std::timespec> clock_with_date(const std::timespec& now, const DosDate& date) {
  if (!dos_date_valid(date)) return std::nullopt;
  std::tm tm = local_time(now);
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  return from_local(tm, now.tv_nsec);
}

std::optional<std::timespec> clock_with_time(const std::timespec& now, const DosTime& time) {
  if (!dos_time_valid(time)) return std::nullopt;
  std::tm tm = local_time(now);
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  tm.tm_sec = time.second;
  return from_local(tm, static_cast<long>(time.hundredths) * 10'000'000L);
}

}  // namespace platform
