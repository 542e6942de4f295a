// The calls of each of the last days, as a bar chart.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "calllog/call_words.h"
#include "calllog/log_views.h"

namespace ringsec::calllog {
namespace {

// Calls whose end was not logged are in neither count.
struct DayCount {
  std::uint32_t let_on = 0;
  std::uint32_t refused = 0;  // turned away, unanswered ones among them
};

// Room for the bars after "2026-12-22 Sun  LET-ON REFUSED  ".
constexpr int LABEL_COLUMNS = 32;
// On a display narrower than 42 columns the bars keep this room, and lines may run past the edge.
constexpr int LEAST_BAR = 10;

// Cells of a bar for `count` calls when the busiest day's `most` fill
// `room`; a day with a call gets a cell at least.
int cells(std::uint32_t count, std::uint32_t most, int room) {
  if (count == 0) return 0;
  // One cell a call while the busiest day fits.
  if (most <= static_cast<std::uint32_t>(room)) return static_cast<int>(count);
  // Rounded to the nearest cell: with most 100 and room 48, 50 calls give 2450 / 100 = 24 cells,
  // and 1 call gives 98 / 100 = 0, raised to 1. The product is taken in 64 bits so that large
  // counts do not overflow.
  return std::max(1,
                  static_cast<int>((static_cast<std::uint64_t>(count) * room + most / 2) / most));
}

std::string bar(int let_on, int refused, const Display& display) {
  std::string text;
  if (display.terminal) {
    // Colour codes are written only around a part that has cells, so that an empty bar adds
    // nothing and the spaces before it can be trimmed.
    if (display.colour && let_on > 0) text += "\x1b[32m";
    for (int i = 0; i < let_on; ++i) text += "\u2588";
    if (display.colour && let_on > 0) text += "\x1b[0m";
    if (display.colour && refused > 0) text += "\x1b[31m";
    for (int i = 0; i < refused; ++i) text += "\u2592";
    if (display.colour && refused > 0) text += "\x1b[0m";
  } else {
    text.append(static_cast<std::size_t>(let_on), '#');
    text.append(static_cast<std::size_t>(refused), 'x');
  }
  return text;
}

}  // namespace

bool chart_days(LogCalls& calls, int days, const Day& today, const Filters& filters,
                const Display& display, std::ostream& out) {
  // Must come before the first next(): without the years no call is dated, and the loop below
  // would skip them all.
  calls.count_years();
  const std::int64_t last = day_number(today);
  // Today is one of the days: 7 days up to 2026-12-22 begin on 2026-12-16.
  const std::int64_t first = last - days + 1;
  std::vector<DayCount> counts(static_cast<std::size_t>(days));
  CallRecord call;
  CallMoment moment;
  while (calls.next(call, moment)) {
    if (!moment.dated) continue;
    std::int64_t day = moment.day();
    // Keeps the index into `counts` in range, and drops calls dated after today.
    if (day < first || day > last) continue;
    if (filters.need_details()) read_call_details(call);
    if (!passes(call, moment, filters)) continue;
    DayCount& count = counts[static_cast<std::size_t>(day - first)];
    switch (result_of(call)) {
      case CallResult::LetOn:
        ++count.let_on;
        break;
      case CallResult::Refused:
      case CallResult::NotAnswered:
        ++count.refused;
        break;
      case CallResult::Unknown:
        break;
    }
  }
  std::uint32_t most = 0;
  for (const DayCount& c : counts) most = std::max(most, c.let_on + c.refused);
  const int room = std::max(LEAST_BAR, display.width - LABEL_COLUMNS);
  std::string text;
  if (display.terminal) text += "DAY              LET-ON REFUSED\n";
  for (std::int64_t day = first; day <= last; ++day) {
    const DayCount& c = counts[static_cast<std::size_t>(day - first)];
    Day d = day_of_number(day);
    char label[64];
    // The widths add up to LABEL_COLUMNS: 10 + 1 + 3 + 2 + 6 + 1 + 7 + 2 = 32. Change them
    // together.
    std::snprintf(label, sizeof label, "%04d-%02d-%02d %s  %6u %7u  ", d.year, d.month, d.day,
                  weekday_name(day), c.let_on, c.refused);
    text += label;
    // The whole bar is scaled first and the refused part gets what is left. Scaled apart, 99 let
    // on and 1 refused of 100 in 48 cells would take 48 + 1; here the refused call shows only in
    // its column.
    int total = cells(c.let_on + c.refused, most, room);
    int let_on = cells(c.let_on, most, room);
    if (let_on > total) let_on = total;
    text += bar(let_on, total - let_on, display);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += '\n';
  }
  out << text;
  return !calls.read_failed();
}

}  // namespace ringsec::calllog
