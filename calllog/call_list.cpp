// The list of the calls, one line each.
#include <string>

#include "calllog/call_words.h"
#include "calllog/log_views.h"
#include "screening/call_end.h"

namespace ringsec::calllog {
namespace {

// Lists the calls of a log that pass the filters, one aligned text line each. list_calls has the
// years counted first, then takes each call through a name hint, its details and the filters
// before call_line lays it out. Lines gather in a buffer that is written out in large pieces.
constexpr std::size_t NAME_COLUMNS = 16;
constexpr std::size_t FLUSH_AT = 1 << 16;

const char* colour_of(CallResult result) {
  switch (result) {
    case CallResult::LetOn:
      return "\x1b[32m";
    case CallResult::Refused:
      return "\x1b[31m";
    case CallResult::NotAnswered:
      return "\x1b[33m";
    case CallResult::Unknown:
      break;
  }
  // Null tells call_line to write no colour codes, neither the start nor the reset.
  return nullptr;
}

// Columns a shown text takes: one for each character of its UTF-8.
std::size_t columns(const std::string& shown) {
  std::size_t n = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped: C3 A9 is two bytes but one column.
  for (char c : shown) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string call_line(const CallRecord& call, const CallMoment& moment, std::string_view name,
                      bool colour) {
  std::string line = moment_text(moment, call.stamped);
  line += "  ";
  std::string number = call.number.empty() ? "-" : shown_text(call.number);
  line += number;
  // The test keeps the unsigned subtraction from wrapping; a longer number is not cut.
  if (number.size() < 12) line.append(12 - number.size(), ' ');
  line += "  ";
  std::string shown = shown_text(name);
  line += shown;
  std::size_t taken = columns(shown);
  // A name of 5 columns gets 11 blanks; one of 16 or more gets none.
  line.append(taken < NAME_COLUMNS ? NAME_COLUMNS - taken : 0, ' ');
  line += "  ";
  const char* sgr = colour ? colour_of(result_of(call)) : nullptr;
  if (sgr != nullptr) line += sgr;
  line += outcome_words(call);
  if (sgr != nullptr) line += "\x1b[0m";
  line += '\n';
  return line;
}

bool list_calls(LogCalls& calls, PhoneNames* phone, const Filters& filters, const Display& display,
                std::ostream& out) {
  calls.count_years();
  if (phone != nullptr) phone->count_years();
  CallRecord call;
  CallMoment moment;
  std::string text;
  while (calls.next(call, moment)) {
    OwnerHint hint;
    if (phone != nullptr && call.stamped) {
      hint = phone->name_of(moment, phone_log_annotation(call.text));
    }
    read_call_details(call, hint);
    if (!passes(call, moment, filters)) continue;
    // The view points into `call` or `hint`, so it is good only within this round of the loop.
    std::string_view name = call.kind == SummaryKind::Number ? call.owner
                            : hint.kind == OwnerHint::Given  ? hint.name
                                                             : std::string_view();
    text += call_line(call, moment, name, display.colour);
    if (text.size() >= FLUSH_AT) {
      out << text;
      text.clear();
    }
  }
  out << text;
  // On false, the lines read before the failure have already been written.
  return !calls.read_failed();
}

}  // namespace ringsec::calllog
