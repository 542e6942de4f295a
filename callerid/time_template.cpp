#include "callerid/time_template.h"

#include "platform/platform.h"
#include "run/call_end.h"
#include "run/run_state.h"
#include "run/stage_observer.h"
#include "term/output.h"

namespace ringsec {

std::uint8_t time_code_value(const char code[2]) {
  int i = 0;
  while (i < 2 && code[i] == ' ') ++i;
  bool negative = false;
  if (i < 2 && (code[i] == '-' || code[i] == '+')) {
    negative = code[i] == '-';
    ++i;
  }
  int value = 0;
  while (i < 2 && code[i] >= '0' && code[i] <= '9') value = value * 10 + (code[i++] - '0');
  return static_cast<std::uint8_t>(negative ? -value : value);
}

int time_code_at(const char* p) {
  if (p[0] != '@') return LITERAL_CHARACTER;
  if (p[1] < '1' || p[1] > '4') return BAD_TIME_CODE;
  return p[1] - '1';
}

TemplateMatch match_time_template(const char* time_template, const char* report) {
  TemplateMatch match;
  std::size_t t = 0;
  std::size_t i = 0;
  while (report[i] != '\0' && time_template[t] != '\0') {
    int which = time_code_at(time_template + t);
    if (which != LITERAL_CHARACTER) {
      char code[2];
      code[0] = report[i];
      ++i;
      code[1] = report[i];  // the end of the report, when it ends here
      if (which == BAD_TIME_CODE) {
        match.outcome = TemplateMatch::CodeError;
        return match;
      }
      match.value[which] = time_code_value(code);
      match.read[which] = true;
      t += 2;
      if (code[1] == '\0') break;  // the report is used up
    } else if (time_template[t] == report[i]) {
      ++t;
    } else {
      t = 0;
    }
    ++i;
  }
  if (time_template[t] != '\0') match.outcome = TemplateMatch::TemplateError;
  return match;
}

namespace {

// Through the DOS services: the year, the seconds and the hundredths stay as
// the clock has them; a value DOS refuses leaves it alone. The clock is
// RINGSEC's own; the machine's follows it only as the sysop asked.
void set_clock(const TemplateMatch& match) {
  platform::Platform& p = platform::current();
  platform::DosDate date = p.get_date();
  p.set_date(platform::DosDate{date.year, match.value[MONTH], match.value[DAY]});
  platform::DosTime time = p.get_time();
  p.set_time(
      platform::DosTime{match.value[HOUR], match.value[MINUTE], time.second, time.hundredths});
  p.set_machine_clock();
}

}  // namespace

void apply_time_template() {
  TemplateMatch match = match_time_template(config.time_template, report_line);
  stage_observer().time_template_matched(match);
  switch (match.outcome) {
    case TemplateMatch::CodeError:
      remote_printf("\n\a\xFE ERROR: Time String Configuration Failure on @ Code!\n");
      call_summary.setf("??/?? ??:?? TIME STRING ERROR:%s", config.time_template);
      error_flag = true;
      throw CallEnded::hang_up("the time template holds a bad @ code");
    case TemplateMatch::TemplateError:
      remote_printf("\n\a\xFE ERROR: Ringsentinel error! Please try calling right back!\n");
      call_summary.setf("??/?? ??:?? TIME ERROR:%s", report_line);
      error_flag = true;
      throw CallEnded::hang_up("the report does not hold the time template");
    case TemplateMatch::Matched:
      break;
  }
  if (match.all_read()) set_clock(match);
  call_summary.setf("%02d/%02d %02d:%02d ", match.value[MONTH], match.value[DAY], match.value[HOUR],
                    match.value[MINUTE]);
}

}  // namespace ringsec
