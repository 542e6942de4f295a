// What the DOS date and time services accept.
#pragma once

#include "platform/platform.h"

namespace platform {

bool dos_date_valid(const DosDate& date);
bool dos_time_valid(const DosTime& time);

}  // namespace platform
