// The end of any phone log: the report, the mark, where the annotation
// goes, and the annotation written there without touching earlier bytes.
#include "callerid/report_line.h"
#include "fuzz/fuzz_support.h"
#include "run/call_end.h"

using namespace ringsec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Run run;
  fuzz::MemoryFile log(data, size);
  ReportTail tail = read_report_tail(*log.open_text());
  std::size_t length = strnlen(tail.line, sizeof tail.line);
  fuzz::check(length < sizeof tail.line, "report terminated");
  for (std::size_t i = 0; i < length; ++i) {
    fuzz::check(static_cast<unsigned char>(tail.line[i]) >= 32, "no control byte in the report");
  }
  auto end = static_cast<std::int64_t>(size);
  fuzz::check(tail.annotate_at >= 0 && tail.annotate_at <= end, "annotation inside the file");

  phone_log = log.open_text();
  bool annotated = true;
  run.until_exit([&] {
    read_report_line();
    annotated = false;
    fuzz::check(std::strcmp(report_line, tail.line) == 0, "the same report both ways");
    call_summary.append("12/22 10:30 613-555-0123 *NO ENTER*");
    throw CallEnded::hang_up("no ENTER within the countdown");
  });
  fuzz::check(annotated == tail.annotated, "annotated lines end the run");
  std::string after = log.contents();
  auto kept = static_cast<std::size_t>(tail.annotate_at);
  fuzz::check(after.size() >= kept && std::memcmp(after.data(), data, kept) == 0,
              "bytes before the annotation unchanged");
  if (!tail.annotated) {
    // Nothing is kept after the annotation, an end-of-file mark included.
    fuzz::check(after.substr(kept) ==
                    "\xDB"
                    "613-555-0123 *NO ENTER*\r\n",
                "the annotation ends the file");
  }
  return 0;
}
