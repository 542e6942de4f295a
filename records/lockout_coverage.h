// Which caller numbers a lockout pattern matches, as wildcard_match
// compares it with the twelve characters of a number: position by
// position, "?" for any character, a shorter pattern leaving the rest
// free, a longer one compared over the first twelve. Tools that tell the
// sysop which entries can never apply, or where a new entry must stand,
// reason with it; the screening of a call never does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "run/caller_number.h"

namespace ringsec {

// The characters a caller number can hold at position `i`: the digits, the
// dashes at 4 and 8, and in front whatever the configured area code puts
// there for a seven-digit report.
bool number_can_hold(std::size_t i, char c);

// The numbers a pattern matches, position by position: 0 for any
// character the number can hold there, or the one character it must hold.
struct LockoutCoverage {
  // The pattern can never match: its character at `dead_at` is one no
  // caller number holds there (a line feed compared, a blank past column
  // 15, a letter among the digits).
  bool dead = false;
  std::size_t dead_at = 0;
  char at[CALLER_NUMBER_LENGTH] = {};

  // Every number matches.
  bool all() const;
  // Every number `other` matches, this matches too.
  bool covers(const LockoutCoverage& other) const;
  // Some number matches both.
  bool overlaps(const LockoutCoverage& other) const;
  // The numbers as the sysop reads them: AAA-EEE-NNNN with "?" for any
  // digit.
  std::string shape() const;
};

// The coverage of a pattern as cut from its line (its line feed included
// when it has one).
LockoutCoverage coverage_of_pattern(const std::string& pattern);

// Earlier entries by their coverage, so that the first one covering a new
// entry is found without comparing it with every earlier one: a trie over
// the ten positions a number can differ in, each level with an edge for
// "any" and one per character. A query follows "any" and the entry's own
// character, so it visits at most 2^10 nodes whatever the list's size.
class CoverageIndex {
 public:
  void insert(const LockoutCoverage& c, std::size_t entry);
  // The first entry inserted that covers `c`, or NONE.
  std::size_t first_covering(const LockoutCoverage& c) const { return search(c, 0, 0); }

  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

 private:
  // Edges of a node: "any", then the ten digits; other characters (an
  // area code may hold them) go through `other_`.
  static constexpr std::size_t SLOTS = 11;
  static constexpr std::uint32_t ABSENT = 0;  // the root is never a child

  static int slot_of(char c);
  std::size_t edge(std::size_t node, char c) const;
  std::size_t child(std::size_t node, char c);
  std::size_t search(const LockoutCoverage& c, std::size_t node, std::size_t depth) const;

  std::vector<std::size_t> first_{NONE};  // per node; node 0 is the root
  std::vector<std::uint32_t> children_ = std::vector<std::uint32_t>(SLOTS, ABSENT);
  std::unordered_map<std::uint64_t, std::size_t> other_;
};

}  // namespace ringsec
