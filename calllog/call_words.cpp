/*
 * Puts a call record into words and into outcome bits. One table pairs the name of each outcome
 * with its bit, and the parsing of a list, the usage text and the names of endings all draw on it.
 * result_of settles whether the call was let on, refused, unanswered or unknown, and outcomes_of
 * adds that to the bits of the ending and of the findings. outcome_words reads the same record on
 * its own, so an outcome added to the bits gets no words until it is added there too.
 */
#include "calllog/call_words.h"

#include <vector>

namespace ringsec::calllog {
namespace {

struct OutcomeName {
  const char* name;
  std::uint32_t bit;
};

// The order here is the order of the usage text. No row may have bit 0, which parse_outcomes takes
// for "no such name" and ending_name for "let on".
constexpr OutcomeName OUTCOME_NAMES[] = {
    {"let-on", LET_ON},
    {"refused", REFUSED},
    {"not-answered", NOT_ANSWERED},
    {"no-enter", NO_ENTER},
    {"locked", LOCKED},
    {"warned", WARNED},
    {"blocked", BLOCKED},
    {"out-of-area", OUT_OF_AREA},
    {"long-distance", LONG_DISTANCE},
    {"lost-carrier", LOST_CARRIER},
    {"terminated", TERMINATED},
    {"number-error", NUMBER_ERROR},
    {"time-error", TIME_ERROR},
    {"user-file-problem", USER_FILE_PROBLEM},
    {"list-unreadable", LIST_UNREADABLE},
    {"new-caller", NEW_CALLER},
    {"former-user", FORMER_USER},
    {"account", ACCOUNT},
    {"end-not-logged", END_NOT_LOGGED},
};

std::uint32_t ending_outcome(CallEnding ending) {
  switch (ending) {
    case CallEnding::LetOn:
      // No bit of its own: an unanswered call may have this ending too, so outcomes_of adds LET_ON
      // only once result_of has ruled that out.
      return 0;
    case CallEnding::NoEnter:
      return NO_ENTER;
    case CallEnding::Locked:
      return LOCKED;
    case CallEnding::Blocked:
      return BLOCKED;
    case CallEnding::LostCarrier:
      return LOST_CARRIER;
    case CallEnding::Terminated:
      return TERMINATED;
    case CallEnding::NumberError:
      return NUMBER_ERROR;
    case CallEnding::TimeError:
      return TIME_ERROR;
    case CallEnding::UserFileProblem:
      return USER_FILE_PROBLEM;
    case CallEnding::ListUnreadable:
      return LIST_UNREADABLE;
    case CallEnding::NotLogged:
      return END_NOT_LOGGED;
  }
  return 0;
}

// The words of how the call ended.
std::string ending_words(const CallRecord& call) {
  switch (call.ending) {
    case CallEnding::LetOn:
      return "let on";
    case CallEnding::NoEnter:
      return "no ENTER";
    case CallEnding::Locked:
      return "locked " + shown_quoted(call.code);
    case CallEnding::Blocked:
      return "blocked";
    case CallEnding::LostCarrier:
      // The ending is the same either way; only the kind of the summary tells that the call got no
      // further than the banner.
      return call.kind == SummaryKind::BeforeStamp ? "lost carrier (before the banner)"
                                                   : "lost carrier";
    case CallEnding::Terminated:
      return call.kind == SummaryKind::BeforeStamp ? "terminated (before the banner)"
                                                   : "terminated";
    case CallEnding::NumberError:
      return "number error (report " + shown_quoted(call.report) + ")";
    case CallEnding::TimeError:
      // `report` holds the time template for this kind of summary, and the caller's report for the
      // others.
      return call.kind == SummaryKind::TimeStringError
                 ? "time error (the time template " + shown_quoted(call.report) +
                       " has a bad @ code)"
                 : "time error (report " + shown_quoted(call.report) + ")";
    case CallEnding::UserFileProblem:
      return "user-file problem (" + shown_text(call.user_file_problem) + ")";
    case CallEnding::ListUnreadable:
      return "RINGSEC.DAT unreadable";
    case CallEnding::NotLogged:
      return "end not logged (the summary fills all 200 characters)";
  }
  return "";
}

}  // namespace

// "locked,no-enter" gives 16 | 8 = 24. Names must match exactly, with no space around the commas;
// a name given twice changes nothing. A list that is accepted never gives 0, which in Filters
// means no filter.
std::optional<std::uint32_t> parse_outcomes(std::string_view list) {
  std::uint32_t bits = 0;
  for (;;) {
    std::size_t comma = list.find(',');
    // Without a comma `comma` is npos, and substr takes all that is left.
    std::string_view item = list.substr(0, comma);
    std::uint32_t bit = 0;
    for (const OutcomeName& o : OUTCOME_NAMES) {
      if (item == o.name) bit = o.bit;
    }
    // An empty item matches no name either, so "", "locked," and ",locked" are refused as a whole.
    if (bit == 0) return std::nullopt;
    bits |= bit;
    if (comma == std::string_view::npos) return bits;
    list.remove_prefix(comma + 1);
  }
}

// The space after each comma is for reading; parse_outcomes takes none.
std::string outcome_names() {
  std::string names;
  for (const OutcomeName& o : OUTCOME_NAMES)
    names += (names.empty() ? "" : ", ") + std::string(o.name);
  return names;
}

CallResult result_of(const CallRecord& call) {
  // Tested first, so that a call never answered counts as such whatever its ending: one locked out
  // before the answer is NotAnswered, not Refused.
  if (call.not_answered) return CallResult::NotAnswered;
  if (call.ending == CallEnding::LetOn) return CallResult::LetOn;
  if (call.ending == CallEnding::NotLogged) return CallResult::Unknown;
  return CallResult::Refused;
}

// A locked call that was not answered gives LOCKED | NOT_ANSWERED | REFUSED, 16 + 4 + 2 = 22.
std::uint32_t outcomes_of(const CallRecord& call) {
  std::uint32_t bits = ending_outcome(call.ending);
  switch (result_of(call)) {
    case CallResult::LetOn:
      bits |= LET_ON;
      break;
    case CallResult::NotAnswered:
      bits |= NOT_ANSWERED | REFUSED;
      break;
    case CallResult::Refused:
      bits |= REFUSED;
      break;
    // Neither let on nor refused: such a call is found by END_NOT_LOGGED, which its ending gave.
    case CallResult::Unknown:
      break;
  }
  // These flags can stand beside another ending, as when the carrier is lost after a refusal;
  // where the ending set the bit already, setting it again does no harm.
  if (call.lost_carrier) bits |= LOST_CARRIER;
  if (call.terminated) bits |= TERMINATED;
  if (call.no_enter) bits |= NO_ENTER;
  if (call.kind == SummaryKind::OutOfArea) bits |= OUT_OF_AREA;
  if (call.long_distance) bits |= LONG_DISTANCE;
  // This and the next three are the bits of DETAIL_OUTCOMES; a bit added to these from the details
  // belongs in that mask, or need_details will not ask for them.
  if (call.lockout == LockoutToken::Warning) bits |= WARNED;
  if (call.new_caller) bits |= NEW_CALLER;
  if (!call.former_users.empty()) bits |= FORMER_USER;
  if (!call.accounts.empty()) bits |= ACCOUNT;
  return bits;
}

// Finds the ending's bit in the table again. LetOn has bit 0, which no row has, and so falls
// through to the last line.
const char* ending_name(CallEnding ending) {
  std::uint32_t bit = ending_outcome(ending);
  for (const OutcomeName& o : OUTCOME_NAMES) {
    if (o.bit == bit) return o.name;
  }
  return "let-on";
}

std::string outcome_words(const CallRecord& call) {
  std::string words =
      call.not_answered ? "not answered: " + ending_words(call) : ending_words(call);
  std::vector<std::string> found;
  if (call.kind == SummaryKind::OutOfArea) found.emplace_back("out of area");
  if (call.long_distance) found.emplace_back("long distance");
  if (call.lockout == LockoutToken::Warning) found.push_back("warned " + shown_quoted(call.code));
  if (call.message_file_missing) found.emplace_back("message file missing");
  if (!call.accounts.empty()) found.push_back("account " + shown_text(call.accounts));
  if (call.new_caller) found.emplace_back("new caller");
  // `former` is a view of its own that the loop uses up name by name; the record keeps its list.
  std::string_view former = call.former_users, name;
  while (next_former_user(former, name)) found.push_back("former user " + shown_text(name));
  // The end of the call after a stage had refused it already.
  if (call.ending != CallEnding::NoEnter && call.no_enter) found.emplace_back("no ENTER");
  if (call.ending != CallEnding::LostCarrier && call.lost_carrier) {
    found.emplace_back("lost carrier");
  }
  if (call.ending != CallEnding::Terminated && call.terminated) found.emplace_back("terminated");
  // The first finding follows a colon, the others commas: "blocked: long distance, no ENTER". With
  // no findings the words of the ending stand alone.
  for (std::size_t i = 0; i < found.size(); ++i) words += (i == 0 ? ": " : ", ") + found[i];
  return words;
}

}  // namespace ringsec::calllog
