#include "locking/lock_main.h"

#include <optional>

#include "config/config_file.h"
#include "locking/lockout_entries.h"
#include "locking/next_call.h"
#include "platform/dos_path.h"
#include "platform/posix_held_signals.h"
#include "records/lockout_list.h"
#include "run/caller_number.h"
#include "run/run_state.h"
#include "screening/call_records.h"
#include "screening/sysop_tool.h"

namespace ringsec::locking {
namespace {

const char HELP[] =
    "\n"
    "Changes RINGSEC.DAT, the lockout list, in the installation (the current\n"
    "directory, or --dir), and then screens the number as a call would be\n"
    "screened and says what the next call from it will get.\n"
    "\n"
    "NUMBER is the 12-character number (613-555-0123; ten digits are taken as\n"
    "one), a prefix of up to 9 characters (613-555-), or a pattern with ? for\n"
    "any character (613-???-0123); last is the number of the last call in the\n"
    "BBS log.\n"
    "\n"
    "ringsec-lock NUMBER       locks the number out\n"
    "  --warn                  warns of it instead\n"
    "  --code CODE             up to 4 characters: names the message file\n"
    "                          TEXT\\CALLcode.CID the caller is shown\n"
    "  --note TEXT             a note after the pattern, which no call compares\n"
    "  The entry goes before any earlier one that would otherwise apply to\n"
    "  the number (the first that matches applies), and that one is named. An\n"
    "  entry that would change nothing is not added. A pattern that could\n"
    "  never match (10 or 11 characters) is refused, and why.\n"
    "ringsec-lock --remove NUMBER   takes out the entries with that pattern\n"
    "ringsec-lock --list       the entries with their lines, the numbers each\n"
    "                          matches, and those that can never apply\n"
    "\n"
    "RINGSEC.DAT is replaced whole: the new list is written beside it, synced\n"
    "and renamed over it, the old one kept as RINGSEC.BAK; a node screening a\n"
    "call meanwhile reads the old list or the new one, and two ringsec-lock at\n"
    "once never lose each other's entry. A last line without its line end gets\n"
    "one; a Ctrl-Z and what follows it are kept.\n"
    "\n"
    "Exit 0: done (or the list did it already); 1: RINGSEC.DAT could not be\n"
    "read or replaced, or held nothing to take out; 2: bad arguments, an\n"
    "entry refused, or no usable RINGSEC.CFG.\n"
    "\n"
    "The manual: man ringsec-lock (and man ringsec, man ringsec-log).\n";

enum class Action { Add, Remove, List };

struct Options {
  bool help = false;
  Action action = Action::Add;
  bool warning = false;
  std::optional<std::string> code, note;
  std::optional<std::string> number;
};

std::optional<std::string> parse(const std::vector<std::string>& args, Options& o) {
  bool options_done = false;
  bool listing = false, removing = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && (a == "--help" || a == "-h")) {
      o.help = true;
    } else if (!options_done && a == "--list") {
      listing = true;
    } else if (!options_done && a == "--warn") {
      o.warning = true;
    } else if (!options_done && option_value(args, i, "--dir", value)) {
      // The installation is the program's own to enter (main).
    } else if (!options_done && option_value(args, i, "--code", value)) {
      o.code = value;
    } else if (!options_done && option_value(args, i, "--note", value)) {
      o.note = value;
    } else if (!options_done && option_value(args, i, "--remove", value)) {
      if (removing || o.number) return std::string("one number at a time");
      removing = true;
      o.number = value;
    } else if (!options_done && a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return "unknown option " + shown_text(a);
    } else {
      if (o.number) return std::string("one number at a time");
      o.number = a;
    }
  }
  if (o.help) return std::nullopt;
  if (listing) {
    if (removing || o.number || o.warning || o.code || o.note) {
      return std::string("--list takes no number and no other option");
    }
    o.action = Action::List;
  } else if (removing) {
    if (o.warning || o.code || o.note) {
      return std::string("--remove takes the number alone");
    }
    o.action = Action::Remove;
  } else if (!o.number) {
    return std::string("which number? (or last, for the last call's)");
  }
  return std::nullopt;
}

// The number of the last call in the BBS log, told to the sysop with the
// call's summary; nothing, with the problem told, when it has none.
std::optional<std::string> last_call_number(const platform::Installation& installation,
                                            const ConfigRecord& record, std::ostream& out,
                                            std::ostream& err) {
  platform::DosPlace place = platform::locate_dos_path(installation, record.bbs_log_path);
  std::string host = place.host_path();
  platform::OpenResult log =
      platform::open_place(place, platform::OpenMode::ReadBinary, platform::Sharing::DenyNone);
  if (!log) {
    err << "ringsec-lock: the BBS log " << shown_path(host) << " ("
        << shown_path(record.bbs_log_path) << "): " << platform::open_failure_text(log.error)
        << "; there is no last call to take the number of\n";
    return std::nullopt;
  }
  LogLines lines(*log.file);
  std::string_view line;
  std::string last;
  CallRecord call;
  while (lines.next(line)) {
    if (read_call_record(line, call)) last.assign(line);
  }
  if (lines.read_failed()) {
    err << "ringsec-lock: the BBS log " << shown_path(host) << " cannot be read to its end ("
        << log.file->read_fault().system_text() << ")\n";
    return std::nullopt;
  }
  if (last.empty()) {
    err << "ringsec-lock: the BBS log " << shown_path(host) << " holds no call yet\n";
    return std::nullopt;
  }
  read_call_record(last, call);
  out << "the last call in the BBS log: " << shown_text(last) << "\n";
  if (call.kind != SummaryKind::Number) {
    err << "ringsec-lock: the last call came with no caller number: there is none to take\n";
    return std::nullopt;
  }
  return std::string(call.number);
}

std::string kind_text(bool warning, const std::string& code) {
  return std::string(warning ? "warning " : "lock ") + shown_quoted(code);
}

// Whether the file opens, found the way a call finds it.
bool message_file_there(const platform::Installation& installation, const char* dos_path) {
  return static_cast<bool>(platform::open_place(platform::locate_dos_path(installation, dos_path),
                                                platform::OpenMode::ReadText,
                                                platform::Sharing::DenyNone));
}

// A DOS path, with the path of this machine it leads to beside it.
std::string shown_dos_path(const platform::Installation& installation, const char* dos_path) {
  platform::DosPlace place = platform::locate_dos_path(installation, dos_path);
  if (!place.folder) return shown_path(dos_path);
  return shown_path(dos_path) + " (" + shown_path(place.host_path()) + ")";
}

// The entry's message file, and what a call shows without it.
void tell_message_file(const platform::Installation& installation, const ConfigRecord& record,
                       const NewEntry& entry, std::ostream& out) {
  if (entry.warning && entry.code.empty()) return;
  char path[MESSAGE_FILE_PATH_SIZE];
  form_message_file_path(path, record.text_dir, sizeof record.text_dir, entry.code.c_str());
  out << "message file: " << shown_dos_path(installation, path);
  if (message_file_there(installation, path)) {
    out << ", shown to the caller\n";
    return;
  }
  out << " is missing: "
      << (entry.warning ? "nothing is shown" : "the caller is shown the built-in refusal")
      << (entry.code.empty() ? "" : ", and the summary notes (File Not Found!)") << "\n";
}

void tell_list_text(const ListText& list, std::ostream& out) {
  if (list.ctrl_z) {
    out << "RINGSEC.DAT has a Ctrl-Z at byte " << list.text_end
        << ", which ends it for every reader: what follows is kept as it stands\n";
  }
}

// The number the screening afterwards takes: the pattern's own, or one
// that it matches.
// Numbers the pattern matches, to screen one: its "?" and the positions
// after it filled with one digit, each digit in turn.
std::vector<std::string> numbers_matched(const std::string& pattern) {
  std::vector<std::string> numbers;
  for (char digit = '0'; digit <= '9'; ++digit) {
    std::string number = example_number(pattern);
    for (std::size_t i = 0; i < number.size(); ++i) {
      if (!caller_number_dash_at(i) && (i >= pattern.size() || pattern[i] == '?')) {
        number[i] = digit;
      }
    }
    numbers.push_back(number);
  }
  return numbers;
}

// A last line without its line end gets one, so that a call reads it;
// said, with what it now does.
std::string ended_list(const std::string& bytes, const ListText& list, ListText& ended,
                       std::ostream& out) {
  if (!list.unterminated) {
    ended = list;
    return bytes;
  }
  std::string fixed = with_last_line_ended(bytes, list);
  ended = read_list(fixed);
  out << "RINGSEC.DAT line " << list.unterminated_line
      << " had no line end, so no call ever read it: it gets one";
  for (const ListedEntry& e : ended.entries) {
    if (e.line == list.unterminated_line && e.is_entry) {
      out << ", and applies from now on: " << entry_name(e);
    }
  }
  out << "\n";
  return fixed;
}

int finish_write(HeldList& held, const std::string& bytes, std::ostream& err) {
  if (std::optional<std::string> problem = replace_list(held, bytes)) {
    err << "ringsec-lock: " << *problem << "\n";
    return LOCK_NOT_DONE;
  }
  return LOCK_DONE;
}

// What the next call gets, for the number itself, or for a pattern the
// first number it matches that the entry on `line` decides (an earlier
// entry may go on deciding some of its numbers); 0 for a line removed.
void screen_afterwards(const platform::Installation& installation, const ConfigRecord& record,
                       const std::string& pattern, unsigned line, std::ostream& out) {
  if (pattern.size() == CALLER_NUMBER_LENGTH && pattern.find('?') == std::string::npos) {
    out << next_call_text(screen_next_call(installation, record, pattern));
    return;
  }
  std::vector<std::string> numbers = numbers_matched(pattern);
  std::optional<NextCall> shown;
  for (const std::string& number : numbers) {
    NextCall next = screen_next_call(installation, record, number);
    const bool decided = line != 0 && next.lockout && next.lockout->line_number == line;
    if (!shown || decided) shown = std::move(next);
    if (decided) break;
  }
  out << "screened for a number the pattern matches: " << shown_text(shown->number) << "\n";
  out << next_call_text(*shown);
}

int add_entry(const NewEntry& entry, const platform::Installation& installation,
              const ConfigRecord& record, const LockContext& context) {
  std::ostream& out = *context.out;
  std::ostream& err = *context.err;
  // From the hold to the replacement, a signal waits: the list is
  // replaced whole or not at all, and no file of the replacement is left.
  platform::HeldSignals signals_held;
  HeldList held = hold_list(installation, context.waits);
  if (!held) {
    err << "ringsec-lock: " << held.problem << "; nothing changed\n";
    return LOCK_NOT_DONE;
  }
  ListText list = read_list(held.bytes);
  tell_list_text(list, out);
  // What the list does now decides whether the entry changes anything.
  Placement now = place_entry(list, entry);
  if (now.changes_nothing) {
    out << "RINGSEC.DAT " << entry_name(list.entries[*now.before]) << " applies to "
        << shown_text(entry.pattern) << " already: nothing added\n";
    screen_afterwards(installation, record, entry.pattern, list.entries[*now.before].line, out);
    return LOCK_DONE;
  }
  ListText ended;
  std::string bytes = ended_list(held.bytes, list, ended, out);
  Placement placement = place_entry(ended, entry);
  unsigned deciding_line = 0;  // the entry that decides the pattern's numbers afterwards
  if (placement.changes_nothing) {
    deciding_line = ended.entries[*placement.before].line;
    out << "RINGSEC.DAT " << entry_name(ended.entries[*placement.before]) << " applies to "
        << shown_text(entry.pattern) << " now: nothing added\n";
  } else {
    unsigned line = placement.before        ? ended.entries[*placement.before].line
                    : ended.entries.empty() ? 1
                                            : ended.entries.back().line + 1;
    deciding_line = line;
    out << "RINGSEC.DAT line " << line << ": " << kind_text(entry.warning, entry.code) << " for "
        << matched_numbers(coverage_of_pattern(entry.pattern));
    if (!entry.note.empty()) out << ", note " << shown_quoted(entry.note);
    out << "\n";
    if (placement.before) {
      const ListedEntry& after = ended.entries[*placement.before];
      out << "it stands before " << entry_name(after) << ", now line " << after.line + 1
          << ", which would otherwise apply to it\n";
      // The warning that goes before a lock of the same numbers takes its
      // place: say so, since the lock's line stays.
      if (coverage_of_pattern(entry.pattern).covers(after.coverage)) {
        out << "line " << after.line + 1
            << " now never applies: this entry matches every number it matches\n";
      }
    }
    for (std::size_t i : placement.partly_first) {
      out << entry_name(ended.entries[i])
          << " comes first and goes on applying to the numbers of both\n";
    }
    bytes = with_entry(bytes, ended, placement, entry);
  }
  int code = finish_write(held, bytes, err);
  if (code != LOCK_DONE) return code;
  tell_message_file(installation, record, entry, out);
  screen_afterwards(installation, record, entry.pattern, deciding_line, out);
  return LOCK_DONE;
}

int remove_entries(const std::string& pattern, const platform::Installation& installation,
                   const ConfigRecord& record, const LockContext& context) {
  std::ostream& out = *context.out;
  std::ostream& err = *context.err;
  for (char c : pattern) {
    if (static_cast<unsigned char>(c) < 32) {
      err << "ringsec-lock: no entry's pattern holds a control byte\n";
      return LOCK_USAGE;
    }
  }
  // From the hold to the replacement, a signal waits: the list is
  // replaced whole or not at all, and no file of the replacement is left.
  platform::HeldSignals signals_held;
  HeldList held = hold_list(installation, context.waits);
  if (!held) {
    err << "ringsec-lock: " << held.problem << "; nothing changed\n";
    return LOCK_NOT_DONE;
  }
  ListText list = read_list(held.bytes);
  ListText whole = read_list(with_last_line_ended(held.bytes, list));
  Removal removal = plan_removal(whole, pattern);
  for (std::size_t i : removal.kept) {
    out << "RINGSEC.DAT " << entry_name(whole.entries[i])
        << " is on a line longer than 127 bytes, whose pieces are entries of their own: take it "
           "out in an editor\n";
  }
  if (removal.lines.empty()) {
    out << "no entry of RINGSEC.DAT has the pattern " << shown_quoted(pattern)
        << ": nothing taken out\n";
    for (std::size_t i : removal.overlapping) {
      out << entry_name(whole.entries[i]) << " applies to some of its numbers\n";
    }
    return LOCK_NOT_DONE;
  }
  tell_list_text(list, out);
  ListText ended;
  std::string bytes = ended_list(held.bytes, list, ended, out);
  for (std::size_t i : removal.lines)
    out << "taken out: RINGSEC.DAT " << entry_name(ended.entries[i]) << "\n";
  int code = finish_write(held, without_entries(bytes, ended, removal), err);
  if (code != LOCK_DONE) return code;
  screen_afterwards(installation, record, pattern, 0, out);
  return LOCK_DONE;
}

std::string never_matches(const ListedEntry& e) {
  std::size_t i = e.coverage.dead_at;
  char c = e.pattern[i];
  if (c == '\n') {
    return "never matches: the pattern has " + std::to_string(i) +
           " characters before the line end, which is compared with the number's character " +
           std::to_string(i + 1);
  }
  if (c == ' ') {
    return "never matches: the blank in column " + std::to_string(LOCKOUT_PATTERN_AT + 1 + i) +
           " is compared with the number (only blanks in columns 6 to 15 end a pattern)";
  }
  return "never matches: " + shown_quoted(std::string(1, c)) + " can never be character " +
         std::to_string(i + 1) + " of a caller number";
}

int list_entries(const platform::Installation& installation, const ConfigRecord& record,
                 const LockContext& context) {
  std::ostream& out = *context.out;
  HeldList held = read_list_file(installation, context.waits);
  if (!held) {
    *context.err << "ringsec-lock: " << held.problem << "\n";
    return LOCK_NOT_DONE;
  }
  if (!held.existed) {
    out << "RINGSEC.DAT is not there: no number is warned of or locked out\n";
    return LOCK_DONE;
  }
  ListText list = read_list(held.bytes);
  CoverageIndex index;
  std::vector<std::size_t> live;
  for (std::size_t k = 0; k < list.entries.size(); ++k) {
    const ListedEntry& e = list.entries[k];
    std::string where = "line " + std::to_string(e.line) +
                        (e.continuation ? " after byte " + std::to_string(e.offset) : "");
    if (!e.is_entry) {
      out << where << ": "
          << (e.continuation                   ? "the line feed of a line of 127 bytes"
              : e.line_end - e.line_begin <= 2 ? "blank"
                                               : "fewer than four characters")
          << ": passed over\n";
      continue;
    }
    out << where << ": " << kind_text(e.warning, e.code) << ", ";
    if (e.coverage.dead) {
      out << shown_quoted(e.pattern.substr(0, e.pattern.find('\n'))) << ": " << never_matches(e)
          << "\n";
      continue;
    }
    out << matched_numbers(e.coverage);
    if (!e.note.empty()) out << ", note " << shown_quoted(e.note);
    std::size_t first = index.first_covering(e.coverage);
    if (first != CoverageIndex::NONE) {
      out << "; never applies: " << entry_name(list.entries[live[first]])
          << " comes first and matches every number this one matches";
    } else if (!(e.warning && e.code.empty())) {
      char path[MESSAGE_FILE_PATH_SIZE];
      form_message_file_path(path, record.text_dir, sizeof record.text_dir, e.code.c_str());
      if (!message_file_there(installation, path))
        out << "; message file " << shown_dos_path(installation, path) << " missing";
    }
    out << "\n";
    index.insert(e.coverage, live.size());
    live.push_back(k);
  }
  if (list.unterminated) {
    out << "line " << list.unterminated_line
        << ": no line end: never read (ringsec-lock gives it one "
        << "at its next change of the list)\n";
  }
  tell_list_text(list, out);
  return LOCK_DONE;
}

}  // namespace

int lock_main(const std::vector<std::string>& args, const LockContext& context) {
  std::ostream& out = *context.out;
  std::ostream& err = *context.err;
  Options options;
  if (std::optional<std::string> wrong = parse(args, options)) {
    err << "ringsec-lock: " << *wrong << "\n" << LOCK_USAGE_TEXT;
    return LOCK_USAGE;
  }
  if (options.help) {
    out << LOCK_USAGE_TEXT << HELP;
    return LOCK_DONE;
  }
  std::optional<ConfigRecord> record =
      load_tool_configuration(context.installation, "ringsec-lock", err);
  if (!record) return LOCK_USAGE;
  // The caller numbers a pattern can match depend on the area code.
  config = *record;
  if (options.action == Action::List) return list_entries(context.installation, *record, context);

  std::string pattern = *options.number;
  if (pattern == "last") {
    std::optional<std::string> last = last_call_number(context.installation, *record, out, err);
    if (!last) return LOCK_NOT_DONE;
    pattern = *last;
  }
  pattern = typed_pattern(pattern);
  if (options.action == Action::Remove)
    return remove_entries(pattern, context.installation, *record, context);
  NewEntry entry{options.warning, options.code.value_or(""), pattern, options.note.value_or("")};
  if (std::optional<std::string> problem = pattern_problem(entry)) {
    err << "ringsec-lock: " << shown_quoted(entry.pattern) << ": " << *problem
        << "; nothing changed\n";
    return LOCK_USAGE;
  }
  if (std::optional<std::string> problem = option_problem(entry)) {
    err << "ringsec-lock: " << *problem << "; nothing changed\n";
    return LOCK_USAGE;
  }
  return add_entry(entry, context.installation, *record, context);
}

}  // namespace ringsec::locking
