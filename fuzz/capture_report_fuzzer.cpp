// The capture program's report for any number, name, CALL_DATE, CALL_TIME
// and modem message, with each of the four presets:
// "preset\0number\0name\0date\0time\0message". Whatever came from outside,
// the line is at most 126 bytes, holds no byte below 32 and no annotation
// mark, and the phone log reads it back as one report, not annotated.
#include <sstream>

#include "callerid/report_line.h"
#include "capture/report_message.h"
#include "config/modem_presets.h"
#include "fuzz/fuzz_support.h"

using namespace ringsec;

namespace {

void check_line(const std::string& line) {
  fuzz::check(line.size() <= capture::REPORT_MAX, "line within 126 bytes");
  for (char c : line) {
    auto byte = static_cast<unsigned char>(c);
    fuzz::check(byte >= 32 && byte != ANNOTATION_MARK, "no control byte, no mark");
  }
  std::string log = "earlier\r\n" + line + "\r\n";
  fuzz::MemoryFile file(reinterpret_cast<const std::uint8_t*>(log.data()), log.size());
  std::unique_ptr<platform::DosFile> text = file.open_text();
  ReportTail tail = read_report_tail(*text);
  fuzz::check(!tail.annotated, "not read as annotated");
  fuzz::check(std::string(tail.line) == line, "read back as one report");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Splitter input(data, size);
  std::string preset = input.next(1);
  capture::CallFields fields;
  fields.number = input.next(200);
  fields.name = input.next(300);
  fields.date = input.next(8);
  fields.time = input.next(8);
  std::string message = input.next(2000);

  const ModemPreset& p =
      MODEM_PRESETS[preset.empty() ? 0 : static_cast<unsigned char>(preset[0]) % 4];
  ConfigRecord record{};
  fuzz::set_field(record.time_template, p.time_template);
  fuzz::set_field(record.name_string, p.name_string);
  fuzz::set_field(record.long_distance_string, p.long_distance_string);
  fuzz::set_field(record.out_of_area_string, p.out_of_area_string);
  fuzz::set_field(record.call_block_string, p.call_block_string);

  check_line(capture::build_fields_report(record, fields, capture::CallTime{12, 22, 10, 30}).line);
  std::istringstream in(message);
  capture::CallerIdMessage read = capture::read_caller_id_message(in);
  const capture::CallTime now{12, 22, 10, 30};
  check_line(capture::build_message_report(record, read, now).line);
  check_line(capture::build_no_caller_id_report(record, now).line);
  fuzz::check(capture::looks_like_no_caller_id(
                  record, capture::build_no_caller_id_report(record, now).line),
              "a report without caller ID is known again");
  return 0;
}
