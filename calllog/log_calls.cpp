/*
 * Reads the log line by line, passes over lines that are no call record, and gives each stamped
 * call its epoch. Years come in one of two ways: count_years() before the first next(), which
 * dates each moment, or settle() after the last, with year_of_epoch() for the epochs kept. A
 * filter by day needs the first way.
 */
#include "calllog/log_calls.h"

#include "calllog/call_words.h"
#include "records/lockout_list.h"

namespace ringsec::calllog {

LogCalls::LogCalls(platform::DosFile& log, const Written& written)
    : log_(log), written_(written), lines_(std::make_unique<LogLines>(log)) {}

LogCalls::~LogCalls() = default;

void LogCalls::count_years() {
  std::string_view line;
  CallRecord call;
  while (lines_->next(line)) {
    if (read_call_record(line, call) && call.stamped && call.stamp.valid) {
      years_.count(call.stamp);
    }
  }
  years_.settle(written_);
  // The epochs start over with the log, so that the second pass gives each call the epoch it had
  // in the first.
  years_.rewind();
  log_.seek(0);
  lines_ = std::make_unique<LogLines>(log_);
  counted_ = true;
}

bool LogCalls::next(CallRecord& call, CallMoment& moment) {
  std::string_view line;
  while (lines_->next(line)) {
    if (!read_call_record(line, call)) continue;
    moment = CallMoment{};
    moment.stamp = call.stamp;
    // The same test as in count_years; were they to differ, the epochs of the two passes would
    // drift apart.
    if (call.stamped && call.stamp.valid) {
      moment.epoch = years_.count(call.stamp);
      if (counted_) {
        moment.dated = true;
        moment.year = years_.first_year() + moment.epoch;
      }
    }
    return true;
  }
  return false;
}

void LogCalls::settle() {
  years_.settle(written_);
}

bool Filters::need_details() const {
  return (outcomes & DETAIL_OUTCOMES) != 0;
}

bool passes(const CallRecord& call, const CallMoment& moment, const Filters& filters) {
  if (filters.need_dates()) {
    // A call without a date cannot be shown to lie in the range.
    if (!moment.dated) return false;
    std::int64_t day = moment.day();
    if ((filters.since && day < *filters.since) || (filters.until && day > *filters.until)) {
      return false;
    }
  }
  if (filters.number) {
    if (call.number.empty()) return false;
    std::string number(call.number);
    if (!wildcard_match(number.c_str(), filters.number->c_str())) return false;
  }
  if (filters.outcomes != 0 && (outcomes_of(call) & filters.outcomes) == 0) return false;
  return true;
}

std::string typed_number(const std::string& text) {
  if (text.size() != 10) return text;
  for (char c : text) {
    if (c < '0' || c > '9') return text;
  }
  // 6135550123 becomes 613-555-0123.
  return text.substr(0, 3) + "-" + text.substr(3, 3) + "-" + text.substr(6);
}

}  // namespace ringsec::calllog
