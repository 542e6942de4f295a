/*
 * Reduces a lockout pattern to one constraint per position and compares such constraints as sets
 * of caller numbers. coverage_of_pattern builds the value through number_can_hold, so the result
 * depends on the area code configured at that moment. The comparisons and the CoverageIndex trie
 * then work on that value alone, without going back to the pattern text.
 */
#include "records/lockout_coverage.h"

#include <algorithm>
#include <iterator>

#include "run/run_state.h"

namespace ringsec {

bool number_can_hold(std::size_t i, char c) {
  if (caller_number_dash_at(i)) return c == '-';
  // Without the NUL test, a NUL in a pattern would pass where the area code is unset and be stored
  // as 0, which means "any".
  if (i < 3 && config.area_code[i] != '\0' && c == config.area_code[i]) return true;
  return c >= '0' && c <= '9';
}

bool LockoutCoverage::all() const {
  if (dead) return false;
  for (char c : at) {
    if (c != 0) return false;
  }
  return true;
}

bool LockoutCoverage::covers(const LockoutCoverage& other) const {
  if (dead || other.dead) return false;
  for (std::size_t i = 0; i < CALLER_NUMBER_LENGTH; ++i) {
    // A fixed character also fails against "any" in `other`: '5' does not cover 0, but 0 covers
    // '5'.
    if (at[i] != 0 && at[i] != other.at[i]) return false;
  }
  return true;
}

bool LockoutCoverage::overlaps(const LockoutCoverage& other) const {
  if (dead || other.dead) return false;
  for (std::size_t i = 0; i < CALLER_NUMBER_LENGTH; ++i) {
    if (at[i] != 0 && other.at[i] != 0 && at[i] != other.at[i]) return false;
  }
  return true;
}

std::string LockoutCoverage::shape() const {
  std::string text(CALLER_NUMBER_LENGTH, '?');
  for (std::size_t i = 0; i < CALLER_NUMBER_LENGTH; ++i) {
    if (caller_number_dash_at(i)) {
      text[i] = '-';
    } else if (at[i] != 0) {
      text[i] = at[i];
    }
  }
  return text;
}

LockoutCoverage coverage_of_pattern(const std::string& pattern) {
  LockoutCoverage c;
  std::size_t compared = std::min(pattern.size(), CALLER_NUMBER_LENGTH);
  for (std::size_t i = 0; i < compared; ++i) {
    char p = pattern[i];
    if (p == '?') continue;
    if (!number_can_hold(i, p)) {
      c.dead = true;
      c.dead_at = i;
      return c;
    }
    if (!caller_number_dash_at(i)) c.at[i] = p;
  }
  return c;
}

// `dead` is not looked at here or in search, so callers must keep dead coverages out. Entries must
// be inserted in rising order, since a duplicate keeps its first entry while search returns the
// smallest.
void CoverageIndex::insert(const LockoutCoverage& c, std::size_t entry) {
  std::size_t node = 0;
  for (std::size_t i : CALLER_NUMBER_DIGIT_AT) node = child(node, c.at[i]);
  if (first_[node] == NONE) first_[node] = entry;
}

int CoverageIndex::slot_of(char c) {
  if (c == '\0') return 0;
  if (c >= '0' && c <= '9') return 1 + (c - '0');
  return -1;
}

std::size_t CoverageIndex::edge(std::size_t node, char c) const {
  int slot = slot_of(c);
  if (slot >= 0) {
    std::uint32_t next = children_[node * SLOTS + static_cast<std::size_t>(slot)];
    return next == ABSENT ? NONE : next;
  }
  auto it = other_.find(node * 256 + static_cast<unsigned char>(c));
  return it == other_.end() ? NONE : it->second;
}

std::size_t CoverageIndex::child(std::size_t node, char c) {
  std::size_t next = edge(node, c);
  if (next != NONE) return next;
  next = first_.size();
  first_.push_back(NONE);
  // Grows in step with `first_`, keeping each node's row at node * SLOTS: node 2, digit '5' (slot
  // 6) is index 28.
  children_.resize(children_.size() + SLOTS, ABSENT);
  int slot = slot_of(c);
  if (slot >= 0) {
    children_[node * SLOTS + static_cast<std::size_t>(slot)] = static_cast<std::uint32_t>(next);
  } else {
    other_.emplace(node * 256 + static_cast<unsigned char>(c), next);
  }
  return next;
}

std::size_t CoverageIndex::search(const LockoutCoverage& c, std::size_t node,
                                  std::size_t depth) const {
  if (depth == std::size(CALLER_NUMBER_DIGIT_AT)) return first_[node];
  std::size_t best = NONE;
  char own = c.at[CALLER_NUMBER_DIGIT_AT[depth]];
  for (char step : {'\0', own}) {
    std::size_t next = edge(node, step);
    // Both branches are needed, as either may hold the earlier entry.
    if (next != NONE) best = std::min(best, search(c, next, depth + 1));
    if (own == '\0') break;
  }
  return best;
}

}  // namespace ringsec
