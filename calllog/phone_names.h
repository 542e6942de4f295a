// The names the calls' reports carried, from the phone log read beside
// the BBS log. A call's report is the phone log's line whose annotation is
// that call's summary without its stamp, read at the same minute: the
// time template read in the report gives the month, day, hour and minute,
// and the year is counted back from the phone log's own modification
// time, as the BBS log's are. So the phone log is read twice, as the BBS
// log is: a first pass counts its years, the second walks beside the BBS
// log, a few lines ahead at most. A telnet call, out of area, carries its
// caller's address there; a call with a number, the name the summary
// holds too, which settles where that name ends.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "calllog/call_dates.h"
#include "calllog/log_files.h"
#include "run/config_layout.h"
#include "screening/call_records.h"

namespace ringsec::calllog {

class PhoneNames {
 public:
  PhoneNames(OpenedLog log, const ConfigRecord& config);
  ~PhoneNames();

  // The first pass.
  void count_years();
  // The name the call's report carried, for the calls of the BBS log in
  // their order; Unknown where no line of the phone log is the call's. The
  // name stays valid until the next call.
  OwnerHint name_of(const CallMoment& moment, std::string_view annotation);
  bool read_failed() const { return log_.file->read_failed(); }

 private:
  struct Line {
    bool dated = false;
    std::int64_t minutes = 0;
    bool annotated = false;
    std::string annotation;
    std::string report;
  };
  // The next line of the second pass; false at the end.
  bool load();
  // The moment a report was made, as the time template reads it.
  bool report_stamp(std::string_view report, SummaryStamp& stamp) const;

  OpenedLog log_;
  const ConfigRecord& config_;
  std::unique_ptr<LogLines> lines_;
  CallYears years_;
  bool second_pass_ = false;
  std::deque<Line> ahead_;
  std::string name_;
};

}  // namespace ringsec::calllog
