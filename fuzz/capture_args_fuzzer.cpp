// The capture program as mgetty or an answering script starts it, with
// any arguments, CALL_DATE, CALL_TIME and standard input:
// "flags, argument count, date\0time\0argument\0...\0message". The flags
// pick the modem preset (bits 0-1), whether CALL_DATE and CALL_TIME are
// set (bits 2, 3) and a phone log on a drive that is not mapped (bit 4).
// An argument "@" (or "--dir=@") is the scratch installation; a "/" in any
// other is taken out, so no argument names a place outside the scratch
// folders. It always exits 0; the phone log is left as it was or has
// exactly one report appended, safe and read back as a new report; and
// a report not captured is always said so.
#include <unistd.h>

#include <sstream>

#include "callerid/report_line.h"
#include "capture/capture_main.h"
#include "config/config_record.h"
#include "config/modem_presets.h"
#include "fuzz/fuzz_support.h"

using namespace ringsec;

namespace {

const char EARLIER[] = "earlier call\r\n";

// A relative --dir is looked for here, where nothing is installed.
void work_elsewhere() {
  static const bool moved = [] {
    std::string away = fuzz::install_dir() + "/elsewhere";
    mkdir(away.c_str(), 0700);
    mkdir((away + "/cwd").c_str(), 0700);
    return chdir((away + "/cwd").c_str()) == 0;
  }();
  fuzz::check(moved, "working folder made");
}

void install(std::uint8_t flags) {
  const ModemPreset& preset = MODEM_PRESETS[flags & 3];
  ConfigRecord record = new_config_record();
  fuzz::set_field(record.time_template, preset.time_template);
  fuzz::set_field(record.name_string, preset.name_string);
  fuzz::set_field(record.long_distance_string, preset.long_distance_string);
  fuzz::set_field(record.out_of_area_string, preset.out_of_area_string);
  fuzz::set_field(record.call_block_string, preset.call_block_string);
  fuzz::set_field(record.phone_log_path, (flags & 16) != 0 ? "E:\\PHONE.LOG" : "PHONE.LOG");
  std::uint8_t bytes[CONFIG_RECORD_SIZE];
  encode_config(record, bytes);
  fuzz::write_install_file("RINGSEC.CFG", bytes, sizeof bytes);
  fuzz::write_install_file("PHONE.LOG", reinterpret_cast<const std::uint8_t*>(EARLIER),
                           sizeof EARLIER - 1);
}

std::string argument(std::string text) {
  if (text == "@") return fuzz::install_dir();
  if (text == "--dir=@") return "--dir=" + fuzz::install_dir();
  for (char& c : text) {
    if (c == '/') c = '_';
  }
  return text;
}

std::string phone_log_bytes() {
  std::FILE* in = std::fopen((fuzz::install_dir() + "/PHONE.LOG").c_str(), "rb");
  fuzz::check(in != nullptr, "phone log kept");
  std::string bytes;
  char chunk[512];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, in)) bytes.append(chunk, n);
  std::fclose(in);
  return bytes;
}

// The one line appended: within 126 bytes, no control byte and no mark,
// read back as the last report and not as one already screened.
void check_appended(const std::string& log) {
  const std::string earlier = EARLIER;
  fuzz::check(log.compare(0, earlier.size(), earlier) == 0, "earlier bytes unchanged");
  std::string added = log.substr(earlier.size());
  fuzz::check(added.size() >= 2 && added.compare(added.size() - 2, 2, "\r\n") == 0,
              "one line, with its line end");
  std::string line = added.substr(0, added.size() - 2);
  fuzz::check(line.size() <= capture::REPORT_MAX, "line within 126 bytes");
  for (char c : line) {
    auto byte = static_cast<unsigned char>(c);
    fuzz::check(byte >= 32 && byte != ANNOTATION_MARK, "no control byte, no mark");
  }
  fuzz::MemoryFile file(reinterpret_cast<const std::uint8_t*>(log.data()), log.size());
  ReportTail tail = read_report_tail(*file.open_text());
  fuzz::check(!tail.annotated && std::string(tail.line) == line, "read back as the new report");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 8192) return 0;
  work_elsewhere();
  std::uint8_t flags = data[0];
  std::size_t count = data[1] % 9;
  fuzz::Splitter input(data + 2, size - 2);
  std::string date = input.next(16);
  std::string time = input.next(16);
  std::vector<std::string> args;
  for (std::size_t i = 0; i < count; ++i) args.push_back(argument(input.next(300)));
  std::string message = input.rest();
  install(flags);

  std::istringstream in(message);
  std::ostringstream out, err;
  std::size_t problems = 0;
  capture::CaptureContext context;
  if ((flags & 4) != 0) context.call_date = date;
  if ((flags & 8) != 0) context.call_time = time;
  context.now = {12, 22, 10, 30};
  context.message = &in;
  context.out = &out;
  context.err = &err;
  context.log_problem = [&](const std::string&) { ++problems; };
  int code = capture::capture_main(args, context);

  std::string log = phone_log_bytes();
  bool captured = log != EARLIER;
  if (captured) check_appended(log);
  bool said_not = err.str().find("no report captured") != std::string::npos;
  bool helped = !out.str().empty();
  fuzz::check(captured != (said_not || helped), "a report not captured is said so");
  fuzz::check(!said_not || problems > 0, "what stderr says, the system log hears");
  // Nothing here locks a number out, and nothing fills the disk: a call is
  // left unanswered exactly where its report was not captured.
  fuzz::check(code == (said_not ? 1 : 0), "unanswered exactly when not captured");
  return 0;
}
