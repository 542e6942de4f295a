// The calls of the BBS log in their order, each with its moment, and the
// sysop's filters on them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "calllog/call_dates.h"
#include "platform/dos_file.h"
#include "screening/call_records.h"

namespace ringsec::calllog {

// Reads the calls of a log. Each summary is read up to how the call ended;
// its details are the reader's to ask for.
class LogCalls {
 public:
  LogCalls(platform::DosFile& log, const Written& written);
  ~LogCalls();

  // A first pass over the whole log, which counts the years; the calls are
  // then read again from the start, each dated with its year. Without it
  // the calls carry only their epochs, whose years settle() gives once
  // they have all been read.
  void count_years();
  bool next(CallRecord& call, CallMoment& moment);
  // After the last call of a single pass: the years.
  void settle();
  int year_of_epoch(int epoch) const { return years_.first_year() + epoch; }
  // A read of the log failed: the calls after it were not read.
  bool read_failed() const { return log_.read_failed(); }

 private:
  platform::DosFile& log_;
  Written written_;
  std::unique_ptr<LogLines> lines_;
  CallYears years_;
  bool counted_ = false;
};

// What the sysop narrows a listing to. A call that passes every one given
// is shown.
struct Filters {
  std::optional<std::int64_t> since, until;  // day numbers, both included
  std::optional<std::string> number;         // a pattern as RINGSEC.DAT's
  std::uint32_t outcomes = 0;                // any of these; 0 for any call
  bool need_dates() const { return since || until; }
  bool need_details() const;
  bool any() const { return need_dates() || number || outcomes != 0; }
};

// Whether the call passes; its details read already where the filters
// need them (need_details).
bool passes(const CallRecord& call, const CallMoment& moment, const Filters& filters);

// A number as the sysop types it: ten digits become AAA-EEE-NNNN; anything
// else is taken as it stands.
std::string typed_number(const std::string& text);

}  // namespace ringsec::calllog
