// The arithmetic of setting the calendar clock from a DOS date or time.
#pragma once

#include <ctime>
#include <optional>

#include "platform/platform.h"

namespace platform {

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
