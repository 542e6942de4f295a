/*
 * Converts between clock values and local DOS dates and times. The setters check their input,
 * split the current value into local fields, replace the date or the time of day, and let mktime
 * build the new value; an empty result means there is nothing to set.
 */
#include "platform/posix_clock.h"

#include "platform/dos_clock.h"

namespace platform {
namespace {

std::tm local_time(const std::timespec& now) {
  std::time_t seconds = now.tv_sec;
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

// Noon on a summer date moved to January stays noon; with the old daylight-saving flag kept,
// mktime would shift it by an hour.
std::optional<std::timespec> from_local(std::tm tm, long nanoseconds) {
  tm.tm_isdst = -1;  // let the zone's rules decide for the new value
  std::time_t seconds = std::mktime(&tm);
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
  // Whole hundredths, cut and not rounded: 987,654,321 ns gives 98.
  return DosTime{tm.tm_hour, tm.tm_min, second, static_cast<int>(now.tv_nsec / 10'000'000)};
}

std::optional<std::timespec> clock_at(const DosDate& date, const DosTime& time) {
  // Checked first because mktime does not refuse 30 February but carries it over into March.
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
  // Passes the nanoseconds on whole; going through DosTime would cut them to hundredths.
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
