/*
 * Walks the phone log beside the calls and gives each call the owner name its report carried.
 * count_years() has to run before name_of(), because load() yields nothing until the second pass
 * is set up. From then on load() appends parsed lines to ahead_ and name_of() drops them from the
 * front without going back, so calls must come in time order.
 */
#include "calllog/phone_names.h"

#include <cstring>

#include "callerid/classify.h"
#include "callerid/time_template.h"
#include "run/run_state.h"

namespace ringsec::calllog {
namespace {

// Lines of one minute looked at, at most, for a call's: more calls than
// these in one minute are more than a node takes.
constexpr std::size_t LOOK_AHEAD = 32;

// The report as ringsec reads it: at most 127 characters, up to the first
// byte below 32.
void as_report_line(std::string_view report, char (&line)[REPORT_LINE_SIZE]) {
  std::size_t n = 0;
  // One byte stays free for the terminator. The cast keeps bytes from 128 up, negative where char
  // is signed, from counting as control bytes.
  while (n < report.size() && n + 1 < sizeof line && static_cast<unsigned char>(report[n]) >= 32) {
    line[n] = report[n];
    ++n;
  }
  line[n] = '\0';
}

}  // namespace

PhoneNames::PhoneNames(OpenedLog log, const ConfigRecord& config)
    : log_(std::move(log)), config_(config) {}

PhoneNames::~PhoneNames() = default;

bool PhoneNames::report_stamp(std::string_view report, SummaryStamp& stamp) const {
  char line[REPORT_LINE_SIZE];
  as_report_line(report, line);
  TemplateMatch match = match_time_template(config_.time_template, line);
  if (match.outcome != TemplateMatch::Matched) return false;
  stamp = stamp_of(match.value[MONTH], match.value[DAY], match.value[HOUR], match.value[MINUTE]);
  return stamp.valid;
}

void PhoneNames::count_years() {
  LogLines lines(*log_.file);
  std::string_view text;
  SummaryStamp stamp;
  while (lines.next(text)) {
    if (report_stamp(split_phone_log_line(text).report, stamp)) years_.count(stamp);
  }
  years_.settle(log_.written);
  years_.rewind();
  log_.file->seek(0);
  lines_ = std::make_unique<LogLines>(*log_.file);
  second_pass_ = true;
}

bool PhoneNames::load() {
  std::string_view text;
  // The flag is tested first because lines_ is null until count_years() has run.
  if (!second_pass_ || !lines_->next(text)) return false;
  PhoneLogLine split = split_phone_log_line(text);
  Line line;
  SummaryStamp stamp;
  if (report_stamp(split.report, stamp)) {
    line.dated = true;
    CallMoment moment{true, years_.year_of(stamp), stamp};
    line.minutes = moment.minutes();
  }
  line.annotated = split.annotated;
  line.annotation = split.annotation;
  line.report = split.report;
  ahead_.push_back(std::move(line));
  return true;
}

OwnerHint PhoneNames::name_of(const CallMoment& moment, std::string_view annotation) {
  if (!moment.dated) return OwnerHint{};
  const std::int64_t at = moment.minutes();
  // The lines of earlier calls, and those no call's, are passed.
  for (;;) {
    if (ahead_.empty() && !load()) return OwnerHint{};
    const Line& front = ahead_.front();
    // A line of the call's own minute stays: for a call at minute 600, lines at 598 and 599 are
    // dropped and one at 600 ends the loop.
    if (front.dated && front.annotated && front.minutes >= at) break;
    ahead_.pop_front();
  }
  for (std::size_t i = 0; i < LOOK_AHEAD; ++i) {
    // load() appends one line, so ahead_[i] exists once it succeeds.
    if (i == ahead_.size() && !load()) break;
    const Line& line = ahead_[i];
    // A later line belongs to a later call and is left in ahead_ for it.
    if (line.dated && line.minutes > at) break;
    if (!line.dated || !line.annotated || line.annotation != annotation) continue;
    char report[REPORT_LINE_SIZE];
    as_report_line(line.report, report);
    char owner[REPORT_LINE_SIZE];
    bool named = find_phone_owner(report, config_.name_string, owner, sizeof owner);
    name_ = named ? owner : "";
    // Takes the matched line out with those before it (i = 2 removes three), so a second call with
    // the same minute and summary gets the next line. `line` is invalid from here on.
    ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return named ? OwnerHint{OwnerHint::Given, name_} : OwnerHint{OwnerHint::None, ""};
  }
  return OwnerHint{};
}

}  // namespace ringsec::calllog
