#include "platform/dos_clock.h"

namespace platform {

bool dos_date_valid(const DosDate& date) {
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date.year < 1980 || date.year > 2099) return false;
  if (date.month < 1 || date.month > 12) return false;
  bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  int days = DAYS[date.month - 1] + ((date.month == 2 && leap) ? 1 : 0);
  return date.day >= 1 && date.day <= days;
}

bool dos_time_valid(const DosTime& time) {
  return time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 &&
         time.second >= 0 && time.second <= 59 && time.hundredths >= 0 && time.hundredths <= 99;
}

}  // namespace platform
