// The dates of the calls. A summary's stamp carries the month, the day,
// the hour and the minute, and no year: the year is counted back from the
// log's modification time, one year less at each point where the months go
// back. Counting forward from the first call gives the same years once the
// whole log has been counted, so a first pass counts, and a second (or the
// end of a single pass) names the years.
#pragma once

#include <cstdint>
#include <string>

#include "screening/call_records.h"

namespace ringsec::calllog {

// A day of the calendar, as a number of days, so that days can be counted
// and compared; and back.
struct Day {
  int year = 0, month = 0, day = 0;
};
std::int64_t day_number(const Day& day);
Day day_of_number(std::int64_t number);
// 0 for Sunday up to 6 for Saturday.
int weekday(std::int64_t number);
// "Sun" to "Sat".
const char* weekday_name(std::int64_t number);

// When the log was last written, in local time: where the count of years
// begins.
struct Written {
  int year = 0;
  int month = 0;
};

// The count of the years of the dated calls of one log, in the order of
// the log: the first pass feeds every stamp to count(), settle() fixes the
// years from the modification time, and a second pass feeds the same
// stamps to year_of() in the same order.
class CallYears {
 public:
  // The number of times the months went back before this call, from the
  // first dated call: its year is the first call's plus this.
  int count(const SummaryStamp& stamp);
  // After the first pass: the year of the first dated call, from the year
  // of the last one, which is the year of the modification time or, when
  // the last call's month lies after that time's, the year before.
  void settle(const Written& written);
  int first_year() const { return first_year_; }
  // In a second pass, the year of the next dated call.
  int year_of(const SummaryStamp& stamp);
  // Forgets the calls counted, keeping the years settled, for the second
  // pass.
  void rewind();

 private:
  int epoch_ = 0;
  int last_month_ = 0;
  int first_year_ = 0;
};

// A call's moment, with its year where the stamp is a moment of a year.
struct CallMoment {
  bool dated = false;  // the year is known
  int year = 0;
  SummaryStamp stamp;
  // The times the months went back before it, from the log's first dated
  // call, where the stamp is a moment of a year; -1 where it is not.
  int epoch = -1;
  std::int64_t day() const { return day_number(Day{year, stamp.month, stamp.day}); }
  // Minutes from a fixed point, for ordering calls.
  std::int64_t minutes() const { return day() * 1440 + stamp.hour * 60 + stamp.minute; }
};

// "2026-12-22 10:30", "????-12-22 10:30" where the year is not known, and
// "????-??-?? ??:??" where the stamp is.
std::string moment_text(const CallMoment& moment, bool stamped);

// "YYYY-MM-DD" as a day; false for anything else.
bool parse_day(const std::string& text, Day& day);

}  // namespace ringsec::calllog
