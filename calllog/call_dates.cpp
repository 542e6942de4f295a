#include "calllog/call_dates.h"

#include <cstdio>

namespace ringsec::calllog {

// Days from 1970-01-01 of the proleptic Gregorian calendar, and back (the
// civil-from-days reckoning of years of 400 years' eras).
std::int64_t day_number(const Day& d) {
  std::int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t year_of_era = y - era * 400;
  std::int64_t month = d.month > 2 ? d.month - 3 : d.month + 9;
  std::int64_t day_of_year = (153 * month + 2) / 5 + d.day - 1;
  std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

Day day_of_number(std::int64_t number) {
  number += 719468;
  std::int64_t era = (number >= 0 ? number : number - 146096) / 146097;
  std::int64_t day_of_era = number - era * 146097;
  std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  std::int64_t mp = (5 * day_of_year + 2) / 153;
  Day d;
  d.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(year_of_era + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

int weekday(std::int64_t number) {
  // 1970-01-01 was a Thursday.
  return static_cast<int>(((number % 7) + 7 + 4) % 7);
}

const char* weekday_name(std::int64_t number) {
  static const char* NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return NAMES[weekday(number)];
}

int CallYears::count(const SummaryStamp& stamp) {
  if (last_month_ != 0 && stamp.month < last_month_) ++epoch_;
  last_month_ = stamp.month;
  return epoch_;
}

void CallYears::settle(const Written& written) {
  int last_year = written.year - (last_month_ > written.month ? 1 : 0);
  first_year_ = last_year - epoch_;
}

int CallYears::year_of(const SummaryStamp& stamp) {
  return first_year_ + count(stamp);
}

void CallYears::rewind() {
  epoch_ = 0;
  last_month_ = 0;
}

std::string moment_text(const CallMoment& moment, bool stamped) {
  char text[40];
  const SummaryStamp& s = moment.stamp;
  if (!stamped || !s.known) return "????-??-?? ??:??";
  if (moment.dated) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", moment.year, s.month, s.day,
                  s.hour, s.minute);
  } else {
    std::snprintf(text, sizeof text, "????-%02d-%02d %02d:%02d", s.month, s.day, s.hour, s.minute);
  }
  return text;
}

bool parse_day(const std::string& text, Day& day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  day.year = std::stoi(text.substr(0, 4));
  day.month = std::stoi(text.substr(5, 2));
  day.day = std::stoi(text.substr(8, 2));
  if (day.month < 1 || day.month > 12 || day.day < 1) return false;
  // The day must be one of its month in that year.
  return day_of_number(day_number(day)).day == day.day;
}

}  // namespace ringsec::calllog
