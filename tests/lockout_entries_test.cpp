#include "locking/lockout_entries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "locking/next_call.h"
#include "records/lockout_list.h"
#include "run/run_state.h"

namespace ringsec::locking {
namespace {

struct PatternCase {
  const char* name;
  NewEntry entry;
  bool refused;
};

void PrintTo(const PatternCase& c, std::ostream* os) {
  *os << c.name;
}

class EntryRules : public ::testing::TestWithParam<PatternCase> {
 protected:
  void SetUp() override { std::strcpy(config.area_code, "613"); }
};

TEST_P(EntryRules, RefuseWhatCouldNeverMatchOrWouldBreakTheLine) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(entry_problem(c.entry).has_value(), c.refused)
      << entry_problem(c.entry).value_or("accepted");
}

NewEntry lock(const char* pattern, const char* code = "", const char* note = "") {
  return NewEntry{false, code, pattern, note};
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryRules,
    ::testing::Values(
        PatternCase{"Number", lock("613-555-0123"), false},
        PatternCase{"NinePrefix", lock("613-555-0"), false},
        PatternCase{"AreaCode", lock("416"), false},
        PatternCase{"Wildcards", lock("613-???-0123"), false},
        // The line end falls in column 16 or 17 and is compared.
        PatternCase{"TenCharacters", lock("613-555-01"), true},
        PatternCase{"ElevenCharacters", lock("613-555-012"), true},
        PatternCase{"Thirteen", lock("613-555-01234"), true}, PatternCase{"Empty", lock(""), true},
        PatternCase{"Blank", lock("613 555"), true}, PatternCase{"Letter", lock("61A"), true},
        PatternCase{"NoDash", lock("6135"), true}, PatternCase{"EveryNumber", lock("???-"), true},
        PatternCase{"FourCharacterCode", lock("613", "SPAM"), false},
        PatternCase{"FiveCharacterCode", lock("613", "SPAMS"), true},
        PatternCase{"CodeWithASeparator", lock("613", "A\\B"), true},
        PatternCase{"Note", lock("613-555-0123", "", "the usual prankster"), false},
        PatternCase{"NoteWithALineEnd", lock("613", "", "a\nb"), true},
        PatternCase{"NoteTooLong", lock("613-555-0123", "", std::string(109, 'x').c_str()), true}));

// What a call makes of a list's bytes for a number: the entry that applies.
LockoutMatch applied(const std::string& bytes, const char* number) {
  platform::OpenResult list = platform::open_memory_file(bytes, true);
  EXPECT_TRUE(list);
  return find_lockout_entry(*list.file, number);
}

struct AddCase {
  const char* name;
  std::string before;
  NewEntry entry;
  std::string after;             // as written, the last line ended first
  bool changes_nothing = false;  // on the list as it stands
};

void PrintTo(const AddCase& c, std::ostream* os) {
  *os << c.name;
}

class EntryPlacement : public ::testing::TestWithParam<AddCase> {
 protected:
  void SetUp() override { std::strcpy(config.area_code, "613"); }
};

// The entry goes where it applies to its number, every other byte kept;
// afterwards a call from the number meets it.
TEST_P(EntryPlacement, StandsWhereItAppliesAndKeepsTheRest) {
  const AddCase& c = GetParam();
  ListText list = read_list(c.before);
  ASSERT_EQ(place_entry(list, c.entry).changes_nothing, c.changes_nothing);
  if (c.changes_nothing) return;
  std::string ended = with_last_line_ended(c.before, list);
  ListText ended_list = read_list(ended);
  std::string after = with_entry(ended, ended_list, place_entry(ended_list, c.entry), c.entry);
  EXPECT_EQ(after, c.after);
  std::string number = example_number(c.entry.pattern);
  LockoutMatch match = applied(after, number.c_str());
  ASSERT_TRUE(match.found);
  EXPECT_EQ(match.warning, c.entry.warning);
  EXPECT_EQ(match.code, c.entry.code);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, EntryPlacement,
    ::testing::Values(
        AddCase{"IntoNoList", "", lock("613-555-0123"), "     613-555-0123\r\n"},
        AddCase{"AtTheEnd", "DEMO!613-555-0\r\n", lock("416-555-6666", "BAD", "kook"),
                "DEMO!613-555-0\r\nBAD  416-555-6666 kook\r\n"},
        // The earlier prefix warning would otherwise apply.
        AddCase{"BeforeAnEarlierPrefix", "F000 999-555-0000\r\nDEMO!613-555-0\r\n",
                lock("613-555-0199"),
                "F000 999-555-0000\r\n     613-555-0199\r\nDEMO!613-555-0\r\n"},
        AddCase{"WarningBeforeTheSameLock", "BAD  613-555-0199\r\n",
                NewEntry{true, "", "613-555-0199", ""},
                "    !613-555-0199\r\nBAD  613-555-0199\r\n"},
        AddCase{"Duplicate", "BAD  613-555-0199 the prankster\r\n", lock("613-555-0199", "BAD"), "",
                true},
        AddCase{"ThePrefixDoesItAlready", "     613-555-\r\n", lock("613-555-0123"), "", true},
        // A narrower entry before it keeps its own numbers.
        AddCase{"PrefixAfterANarrowerOne", "    !613-555-0199\r\n", lock("613-555-"),
                "    !613-555-0199\r\n     613-555-\r\n"},
        AddCase{"UnterminatedLastLine", "A    416-555-6666", lock("613-555-0123"),
                "A    416-555-6666\r\n     613-555-0123\r\n"},
        AddCase{"BareCrAtTheEnd", "A    416-555-6666\r", lock("613-555-0123"),
                "A    416-555-6666\r\n     613-555-0123\r\n"},
        // The Ctrl-Z and what follows it stay after the text.
        AddCase{"BeforeACtrlZ", "DEMO!613-555-0\r\n\x1a junk", lock("416-555-6666"),
                "DEMO!613-555-0\r\n     416-555-6666\r\n\x1a junk"},
        AddCase{"UnterminatedBeforeACtrlZ", "     416-555-6666\x1a", lock("613-555-0123"),
                "     416-555-6666\r\n     613-555-0123\r\n\x1a"},
        AddCase{"PastBlankAndShortLines", "\r\nAB\r\n", NewEntry{true, "WRN", "613-555-0123", ""},
                "\r\nAB\r\nWRN !613-555-0123\r\n"},
        // A ten-character pattern never matches: it is passed, not met.
        AddCase{"PastANeverMatchingEntry", "     613-555-01\r\n", lock("613-555-0123"),
                "     613-555-01\r\n     613-555-0123\r\n"}),
    [](const ::testing::TestParamInfo<AddCase>& param) { return std::string(param.param.name); });

// A last line that had no line end is read once it gets one: where it
// does what the new entry would, nothing more is added.
TEST(EntryPlacement, AnUnterminatedLineThatAppliesOnceEnded) {
  std::strcpy(config.area_code, "613");
  std::string bytes = "     613-555-";
  ListText list = read_list(bytes);
  EXPECT_TRUE(list.unterminated);
  EXPECT_EQ(list.unterminated_line, 1u);
  EXPECT_FALSE(place_entry(list, lock("613-555-0123")).changes_nothing);
  std::string ended = with_last_line_ended(bytes, list);
  EXPECT_EQ(ended, "     613-555-\r\n");
  EXPECT_TRUE(place_entry(read_list(ended), lock("613-555-0123")).changes_nothing);
}

TEST(EntryRemoval, TakesOutWholeLinesOfThePatternOnly) {
  std::strcpy(config.area_code, "613");
  std::string bytes = "BAD  613-555-0199 the prankster\r\n    !613-555-\r\n     613-555-0199\r\n" +
                      std::string(130, 'L') + "\r\n";
  ListText list = read_list(bytes);
  Removal removal = plan_removal(list, "613-555-0199");
  EXPECT_EQ(removal.lines.size(), 2u);
  ASSERT_EQ(removal.overlapping.size(), 1u);  // the prefix
  EXPECT_EQ(without_entries(bytes, list, removal),
            "    !613-555-\r\n" + std::string(130, 'L') + "\r\n");
  // A pattern on a line longer than 127 bytes is one piece of it.
  std::string long_line = std::string(127, 'x') + "     613-555-0199\r\n";
  Removal kept = plan_removal(read_list(long_line), "613-555-0199");
  EXPECT_TRUE(kept.lines.empty());
  EXPECT_EQ(kept.kept.size(), 1u);
  // The ten-character entry that never matches can be taken out.
  EXPECT_EQ(plan_removal(read_list("     613-555-01\r\n"), "613-555-01").lines.size(), 1u);
}

TEST(EntryWords, NumbersAndShapes) {
  std::strcpy(config.area_code, "613");
  EXPECT_EQ(typed_pattern("6135550123"), "613-555-0123");
  EXPECT_EQ(typed_pattern("613555012"), "613555012");
  EXPECT_EQ(matched_numbers(coverage_of_pattern("613-555-0123")), "the number 613-555-0123");
  EXPECT_EQ(matched_numbers(coverage_of_pattern("613-555-")), "every number that begins 613-555");
  EXPECT_EQ(matched_numbers(coverage_of_pattern("613-???-0123")),
            "every number 613-???-0123 (? any digit)");
  EXPECT_EQ(entry_line(NewEntry{true, "AB", "613", "x"}), "AB  !613 x\r\n");
  EXPECT_EQ(example_number("613-5"), "613-500-0000");
}

}  // namespace
}  // namespace ringsec::locking
