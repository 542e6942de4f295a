// The tally of the calls by number: memory for each number that called,
// and for nothing else.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calllog/call_words.h"
#include "calllog/log_files.h"
#include "calllog/log_views.h"
#include "run/caller_number.h"

namespace ringsec::calllog {
namespace {

// A number's twelve characters as two words, compared and hashed as such.
struct Key {
  std::uint64_t head = 0;
  std::uint32_t tail = 0;
  bool operator==(const Key& other) const { return head == other.head && tail == other.tail; }
  bool operator<(const Key& other) const { return text() < other.text(); }
  std::string text() const {
    char bytes[CALLER_NUMBER_LENGTH];
    std::memcpy(bytes, &head, 8);
    std::memcpy(bytes + 8, &tail, 4);
    return std::string(bytes, sizeof bytes);
  }
};
static_assert(CALLER_NUMBER_LENGTH == 12);

Key key_of(std::string_view text) {
  Key key;
  if (text.size() == CALLER_NUMBER_LENGTH) {
    std::memcpy(&key.head, text.data(), 8);
    std::memcpy(&key.tail, text.data() + 8, 4);
    return key;
  }
  char bytes[CALLER_NUMBER_LENGTH];
  std::memset(bytes, ' ', sizeof bytes);
  std::memcpy(bytes, text.data(), std::min(text.size(), sizeof bytes));
  std::memcpy(&key.head, bytes, 8);
  std::memcpy(&key.tail, bytes + 8, 4);
  return key;
}

// The rows of the calls without a number, named so that no number is
// ever one of them.
const Key OUT_OF_AREA_ROW = key_of("out-of-area");
const Key BLOCKED_ROW = key_of("blocked");
const Key NO_NUMBER_ROW = key_of("no-number");

struct Mark {
  bool stamped = false;
  SummaryStamp stamp;
  int epoch = -1;
};

struct Row {
  Key key;
  std::uint32_t calls = 0;
  std::uint32_t results[4] = {};  // by CallResult
  std::uint32_t refused_by[CALL_ENDINGS] = {};
  Mark first, last;
};

// Rows by number: a small table of row indices, open addressing, which
// stays in the processor's cache, and the rows themselves in the order
// their numbers first called; a call costs the one row it adds to.
class Rows {
 public:
  // Room for the numbers of a busy board from the start: a table that grows
  // call by call costs more in copies and page faults than it saves.
  Rows() : slots_(8192, NONE) { rows_.reserve(4096); }

  Row& of(const Key& key) {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      std::uint32_t at = slots_[i];
      if (at == NONE) {
        if ((rows_.size() + 1) * 2 > slots_.size()) {
          grow();
          return of(key);
        }
        slots_[i] = static_cast<std::uint32_t>(rows_.size());
        rows_.emplace_back();
        rows_.back().key = key;
        return rows_.back();
      }
      if (rows_[at].key == key) return rows_[at];
    }
  }
  // Asks for the row of `key` ahead of of(), where it has one.
  void prefetch(const Key& key) const {
    std::uint32_t at = slots_[hash(key) & (slots_.size() - 1)];
    if (at != NONE) __builtin_prefetch(&rows_[at]);
  }
  const std::vector<Row>& rows() const { return rows_; }
  std::vector<Row>& rows() { return rows_; }

 private:
  static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
  static std::size_t hash(const Key& key) {
    // Numbers differ in few bits of their twelve bytes: every bit is
    // mixed into the low ones that pick the slot.
    std::uint64_t h = key.head ^ (static_cast<std::uint64_t>(key.tail) << 29 | key.tail >> 3);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }
  void grow() {
    std::vector<std::uint32_t> bigger(slots_.size() * 2, NONE);
    std::size_t mask = bigger.size() - 1;
    for (std::uint32_t at = 0; at < rows_.size(); ++at) {
      std::size_t i = hash(rows_[at].key) & mask;
      while (bigger[i] != NONE) i = (i + 1) & mask;
      bigger[i] = at;
    }
    slots_.swap(bigger);
  }

  std::vector<std::uint32_t> slots_;
  std::vector<Row> rows_;
};

const Key& row_key(const CallRecord& call, Key& own) {
  switch (call.kind) {
    case SummaryKind::Number:
      own = key_of(call.number);
      return own;
    case SummaryKind::OutOfArea:
      return OUT_OF_AREA_ROW;
    case SummaryKind::CallBlock:
      return BLOCKED_ROW;
    default:
      return NO_NUMBER_ROW;
  }
}

// What a call adds to its number's row.
struct Tallied {
  Key key;
  Mark mark;
  CallResult result;
  CallEnding ending;
};

Tallied tallied(const CallRecord& call, int epoch) {
  Key own;
  return Tallied{row_key(call, own), Mark{call.stamped, call.stamp, epoch}, result_of(call),
                 call.ending};
}

void add(Row& row, const Tallied& call) {
  if (row.calls == 0) row.first = call.mark;
  row.last = call.mark;
  ++row.calls;
  ++row.results[static_cast<int>(call.result)];
  // The reasons are those of every call turned away, answered or not: a
  // number that is never answered stands with why.
  if (call.result == CallResult::Refused || call.result == CallResult::NotAnswered) {
    ++row.refused_by[static_cast<int>(call.ending)];
  }
}

// A mark's epoch counted from the whole log's first dated call.
Mark shifted(Mark mark, int offset) {
  if (mark.epoch >= 0) mark.epoch += offset;
  return mark;
}

// The rows of one part of the log, the lines that begin in [begin, end),
// with the count of its years from its own first dated call.
struct PartTally {
  Rows rows;
  int first_month = 0;  // of its first dated call; 0 when it has none
  int last_month = 0;
  int epochs = 0;  // times the months went back within it
  bool read_failed = false;
};

bool wanted(CallRecord& call, const Filters& filters) {
  if (!filters.any()) return true;
  if (filters.need_details()) read_call_details(call);
  return passes(call, CallMoment{}, filters);
}

void tally_part(platform::DosFile& file, std::int64_t begin, std::int64_t end,
                const Filters& filters, PartTally& result) {
  // Counted in a tally of its own, handed over at the end: parts side by
  // side in memory would otherwise share cache lines between readers.
  PartTally part;
  // A part after the first begins with the rest of a line of the part
  // before it, which that part takes.
  file.seek(begin > 0 ? begin - 1 : 0);
  LogLines lines(file);
  std::string_view line;
  if (begin > 0) lines.next(line);
  CallRecord call;
  // One call behind the reading: its row is asked for from memory while
  // the next call is read.
  std::optional<Tallied> behind;
  while (lines.next(line) && lines.line_start() < end) {
    if (!read_call_record(line, call) || !wanted(call, filters)) continue;
    int epoch = -1;
    if (call.stamped && call.stamp.valid) {
      if (part.last_month != 0 && call.stamp.month < part.last_month) ++part.epochs;
      if (part.first_month == 0) part.first_month = call.stamp.month;
      part.last_month = call.stamp.month;
      epoch = part.epochs;
    }
    Tallied next = tallied(call, epoch);
    part.rows.prefetch(next.key);
    if (behind) add(part.rows.of(behind->key), *behind);
    behind = next;
  }
  if (behind) add(part.rows.of(behind->key), *behind);
  part.read_failed = lines.read_failed();
  result = std::move(part);
}

// The parts in their order, as one tally: each part's epochs moved on by
// the epochs before it, and by one more where the months go back between
// the last dated call of one and the first of the next.
struct Merged {
  Rows rows;
  int epochs = 0;
  int last_month = 0;
  bool read_failed = false;
};

void merge(std::vector<PartTally>& parts, Merged& merged) {
  for (PartTally& part : parts) {
    merged.read_failed |= part.read_failed;
    int offset = merged.epochs;
    if (part.first_month != 0) {
      if (merged.last_month != 0 && part.first_month < merged.last_month) ++offset;
      merged.epochs = offset + part.epochs;
      merged.last_month = part.last_month;
    }
    for (const Row& row : part.rows.rows()) {
      Row& into = merged.rows.of(row.key);
      if (into.calls == 0) into.first = shifted(row.first, offset);
      into.last = shifted(row.last, offset);
      into.calls += row.calls;
      for (int r = 0; r < 4; ++r) into.results[r] += row.results[r];
      for (std::size_t e = 0; e < CALL_ENDINGS; ++e) into.refused_by[e] += row.refused_by[e];
    }
  }
}

// Parts of a few megabytes at least, one a processor, eight at most.
std::size_t parts_for(std::int64_t size) {
  constexpr std::int64_t LEAST_PART = 4 << 20;
  std::size_t cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  return std::max<std::size_t>(
      1, std::min<std::size_t>(cores, static_cast<std::size_t>(size / LEAST_PART) + 1));
}

// Reads the parts of the log at once, each with a reader of its own.
void tally_in_parts(const OpenedLog& log, const Filters& filters, Merged& merged) {
  std::size_t count = parts_for(log.size);
  std::vector<PartTally> parts(count);
  std::vector<std::unique_ptr<platform::DosFile>> readers;
  for (std::size_t k = 0; k < count; ++k) {
    std::unique_ptr<platform::DosFile> reader = k == 0 ? nullptr : log.another_reader();
    if (k > 0 && !reader) {
      count = k;  // no more descriptors: fewer parts
      break;
    }
    readers.push_back(std::move(reader));
  }
  parts.resize(count);
  auto bound = [&](std::size_t k) {
    return k == count ? std::numeric_limits<std::int64_t>::max()
                      : log.size / static_cast<std::int64_t>(count) * static_cast<std::int64_t>(k);
  };
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < count; ++k) {
    threads.emplace_back(
        [&, k] { tally_part(*readers[k], bound(k), bound(k + 1), filters, parts[k]); });
  }
  tally_part(*log.file, 0, bound(1), filters, parts[0]);
  for (std::thread& t : threads) t.join();
  merge(parts, merged);
}

// With days asked for the years are needed on the way: one reader, the
// years counted first.
void tally_counted(const OpenedLog& log, const Filters& filters, Merged& merged, int& first_year) {
  LogCalls calls(*log.file, log.written);
  calls.count_years();
  CallRecord call;
  CallMoment moment;
  while (calls.next(call, moment)) {
    if (filters.need_details()) read_call_details(call);
    if (!passes(call, moment, filters)) continue;
    Tallied one = tallied(call, moment.epoch);
    add(merged.rows.of(one.key), one);
  }
  merged.read_failed = calls.read_failed();
  first_year = calls.year_of_epoch(0);
}

std::string mark_text(const Mark& mark, int first_year) {
  CallMoment moment;
  moment.stamp = mark.stamp;
  if (mark.epoch >= 0) {
    moment.dated = true;
    moment.year = first_year + mark.epoch;
  }
  return moment_text(moment, mark.stamped);
}

std::string row_line(const Row& row, int first_year) {
  std::string reasons;
  for (std::size_t e = 0; e < CALL_ENDINGS; ++e) {
    if (row.refused_by[e] == 0) continue;
    if (!reasons.empty()) reasons += ' ';
    reasons += ending_name(static_cast<CallEnding>(e));
    reasons += '=';
    reasons += std::to_string(row.refused_by[e]);
  }
  if (std::uint32_t unknown = row.results[static_cast<int>(CallResult::Unknown)]; unknown > 0) {
    if (!reasons.empty()) reasons += ' ';
    reasons += "end-not-logged=";
    reasons += std::to_string(unknown);
  }
  char text[128];
  std::snprintf(text, sizeof text, "%-12s %6u %6u %7u %12u  %s  %s",
                shown_text(row.key.text()).c_str(), row.calls,
                row.results[static_cast<int>(CallResult::LetOn)],
                row.results[static_cast<int>(CallResult::Refused)],
                row.results[static_cast<int>(CallResult::NotAnswered)],
                mark_text(row.first, first_year).c_str(), mark_text(row.last, first_year).c_str());
  std::string line = text;
  if (!reasons.empty()) line += "  " + reasons;
  line += '\n';
  return line;
}

// Most calls first; of as many, most turned away; then by number.
bool comes_first(const Row& a, const Row& b) {
  if (a.calls != b.calls) return a.calls > b.calls;
  auto turned_away = [](const Row& r) {
    return r.results[static_cast<int>(CallResult::Refused)] +
           r.results[static_cast<int>(CallResult::NotAnswered)];
  };
  if (turned_away(a) != turned_away(b)) return turned_away(a) > turned_away(b);
  return a.key < b.key;
}

}  // namespace

bool tally_calls(const OpenedLog& log, const Filters& filters, const Display& display,
                 std::ostream& out) {
  Merged merged;
  int first_year = 0;
  if (filters.need_dates()) {
    tally_counted(log, filters, merged, first_year);
  } else {
    tally_in_parts(log, filters, merged);
    const Written& written = log.written;
    first_year = written.year - (merged.last_month > written.month ? 1 : 0) - merged.epochs;
  }
  std::vector<Row>& all = merged.rows.rows();
  std::sort(all.begin(), all.end(), comes_first);
  std::string text;
  if (display.terminal) {
    text +=
        "NUMBER        CALLS LET-ON REFUSED NOT-ANSWERED  FIRST CALL        LAST CALL         "
        "REFUSED BY\n";
  }
  for (const Row& row : all) text += row_line(row, first_year);
  out << text;
  return !merged.read_failed;
}

}  // namespace ringsec::calllog
