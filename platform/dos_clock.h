// The DOS date and time: what its services accept, and the calendar
// arithmetic between them and a clock value of the local zone.
#pragma once

#include <ctime>
#include <optional>

#include "platform/platform.h"

namespace platform {

bool dos_date_valid(const DosDate& date);
bool dos_time_valid(const DosTime& time);

DosDate dos_date_of(const std::timespec& now);
DosTime dos_time_of(const std::timespec& now);

// The clock value of a local date and time; none for one DOS refuses.
std::optional<std::timespec> clock_at(const DosDate& date, const DosTime& time);
// The clock value that sets the date to `date` and keeps the local time of
// day and the fraction of a second of `now`; none for a date DOS refuses.
std::optional<std::timespec> clock_with_date(const std::timespec& now, const DosDate& date);
// The clock value that sets the local time of day to `time` (hundredths
// included) and keeps the date of `now`; none for a time DOS refuses.
std::optional<std::timespec> clock_with_time(const std::timespec& now, const DosTime& time);

}  // namespace platform
