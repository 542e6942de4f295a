// Classification of any report with any search strings and area code:
// "report\0name\0long distance\0out of area\0call block\0area code".
#include "callerid/classify.h"
#include "fuzz/fuzz_support.h"

using namespace ringsec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Splitter input(data, size);
  std::string report = input.next(REPORT_LINE_SIZE - 1);
  std::string name = input.next(CONFIG_TEXT_FIELD - 1);
  std::string long_distance = input.next(CONFIG_TEXT_FIELD - 1);
  std::string out_of_area = input.next(CONFIG_TEXT_FIELD - 1);
  std::string call_block = input.next(CONFIG_TEXT_FIELD - 1);
  std::string area_code = input.next(3);

  auto exact_report = fuzz::exact(report);
  auto number = fuzz::exact("???-???-????");
  fill_caller_number(exact_report.get(), number.get());
  fuzz::check(std::strlen(number.get()) == CALLER_NUMBER_LENGTH, "number keeps its length");
  auto owner = std::make_unique<char[]>(REPORT_LINE_SIZE);
  if (find_phone_owner(exact_report.get(), fuzz::exact(name).get(), owner.get(),
                       REPORT_LINE_SIZE)) {
    fuzz::check(strnlen(owner.get(), REPORT_LINE_SIZE) < REPORT_LINE_SIZE, "owner terminated");
  }

  fuzz::Run run;
  fuzz::set_field(config.name_string, name);
  fuzz::set_field(config.long_distance_string, long_distance);
  fuzz::set_field(config.out_of_area_string, out_of_area);
  fuzz::set_field(config.call_block_string, call_block);
  fuzz::set_field(config.area_code, area_code);
  std::strcpy(config.text_dir, "TEXT");
  for (std::size_t i = 0; i < area_code.size(); ++i) caller_number[i] = area_code[i];
  fuzz::set_field(report_line, report);
  call_summary.append("12/22 10:30 ");
  run.until_exit([] { classify_call(); });
  fuzz::check(call_summary.length() <= CallSummary::CAPACITY, "summary bounded");
  return 0;
}
