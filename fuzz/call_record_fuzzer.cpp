// Any BBS log: every line read as a summary, its tokens cut with and
// without the name the report carried; every view lies inside the line,
// and the end of a call is one the summary's tokens say.
#include "fuzz/fuzz_support.h"
#include "screening/call_records.h"

using namespace ringsec;

namespace {

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check_views(const CallRecord& call) {
  for (std::string_view part : {call.number, call.report, call.code, call.owner, call.accounts,
                                call.former_users, call.user_file_problem}) {
    fuzz::check(inside(part, call.text), "a token lies inside its summary");
  }
  fuzz::check(call.ending != CallEnding::NotLogged || call.cut, "an end not logged is a cut one");
  fuzz::check(call.lockout != LockoutToken::Lock || call.ending == CallEnding::Locked ||
                  call.kind != SummaryKind::Number,
              "a lock ends the call");
  std::string_view rest = call.former_users, name;
  for (int n = 0; next_former_user(rest, name); ++n) {
    fuzz::check(inside(name, call.text) && n <= 200, "former users lie inside the summary");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the tools read it: binary, CR and Ctrl-Z at the ends dropped.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  platform::OpenResult memory = platform::open_memory_file(bytes, false);
  if (!memory) return 0;
  LogLines lines(*memory.file);
  std::string_view line;
  std::size_t total = 0;
  while (lines.next(line)) {
    total += line.size();
    fuzz::check(line.size() <= LogLines::MAX_LINE, "a line is cut at its most");
    CallRecord call;
    if (!read_call_record(line, call)) continue;
    CallRecord plain = call;
    read_call_details(plain);
    check_views(plain);
    CallRecord none = call;
    read_call_details(none, OwnerHint{OwnerHint::None, ""});
    check_views(none);
    fuzz::check(none.owner.empty() || call.kind != SummaryKind::Number,
                "no name where the report carried none");
    CallRecord given = call;
    std::string name(line.substr(line.size() / 3, line.size() / 5));
    read_call_details(given, OwnerHint{OwnerHint::Given, name});
    check_views(given);
    fuzz::check(plain.ending == call.ending && given.ending == call.ending,
                "the details leave the end as it was");
    shown_text(line);
    phone_log_annotation(line);
    split_phone_log_line(line);
  }
  fuzz::check(total <= bytes.size(), "the lines are no longer than the log");
  return 0;
}
