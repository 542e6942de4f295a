// Any time template against any report: "template\0report".
#include "callerid/time_template.h"
#include "fuzz/fuzz_support.h"

using namespace ringsec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Splitter input(data, size);
  // Each limit leaves room for a terminator. The bytes A, B, NUL, C give the template AB and the
  // report C; without a NUL the report is empty.
  std::string time_template = input.next(CONFIG_TEXT_FIELD - 1);
  std::string report = input.next(REPORT_LINE_SIZE - 1);
  match_time_template(fuzz::exact(time_template).get(), fuzz::exact(report).get());

  fuzz::Run run;
  fuzz::set_field(config.time_template, time_template);
  fuzz::set_field(report_line, report);
  run.until_exit([] { apply_time_template(); });
  fuzz::check(call_summary.length() <= CallSummary::CAPACITY, "summary bounded");
  return 0;
}
