// The entry countdown: ticks, the drain rules, and how each call ends.
#include "screening/countdown.h"

#include <gtest/gtest.h>

#include "run/run_state.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

using Call = platform::TestPlatform::Call;

constexpr const char* PROMPT = "\r               \nHit the [ENTER] key! [";
constexpr const char* REFUSAL = "\rPlease call back when you are there, and ready to logon!!!\n";
constexpr const char* THANKS = "\rThank you. Please Wait while Loading...";

class Countdown : public testing::Installation {
 public:
  void SetUp() override {
    Installation::SetUp();
    config = local_config();
    com_port = 1;
    ansi_enabled = false;
    call_summary.append("12/22 10:30 613-555-0123");
  }
  int run() {
    return run_to_exit([] { confirm_entry(); });
  }
  // The counts shown, each as "NN]:" with its backspaces.
  static std::string ticks(int from, int to) {
    std::string out;
    for (int n = from; n >= to; --n) {
      char tick[16];
      std::snprintf(tick, sizeof tick, "%02d]:\b\b\b\b", n);
      out += tick;
    }
    return out;
  }
  // The virtual times at which each count began to reach the caller.
  std::vector<std::uint64_t> count_times() const {
    std::vector<std::uint64_t> at;
    std::string sent;
    for (const auto& e : machine_->events_of(Call::Transmit)) {
      sent.push_back(static_cast<char>(e.value));
      // A count follows the prompt's "[" or the previous count's backspaces.
      char before = sent.size() >= 2 ? sent[sent.size() - 2] : '\0';
      if ((before == '[' || before == '\b') && e.value >= '0' && e.value <= '9') {
        at.push_back(e.at_ms);
      }
    }
    return at;
  }
  // A byte every millisecond from the start for `until_ms`, none a CR.
  void flood(std::uint64_t until_ms) {
    for (std::uint64_t t = 0; t < until_ms; ++t) machine().caller_sends("x", t);
  }
  std::vector<std::uint64_t> tick_waits() const {
    std::vector<std::uint64_t> at;
    for (const auto& w : machine_->events_of(Call::Wait)) {
      if (w.value == 1000) at.push_back(w.at_ms);
    }
    return at;
  }
};

TEST_F(Countdown, NoInputCountsTwentyDownToOneAndHangsUp) {
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(machine().stdout_bytes(), std::string(PROMPT) + ticks(20, 1) + REFUSAL);
  EXPECT_STREQ(call_summary.text(), "12/22 10:30 613-555-0123 *NO ENTER*");
  std::vector<std::uint64_t> waits = tick_waits();
  ASSERT_EQ(waits.size(), 21u);  // 20 ticks and the end of the call
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(waits[i], i * 1000);
  // Then the hang-up: 2 s, DTR low, 0.5 s, DTR high, 1 s, exit.
  EXPECT_EQ(machine().events_of(Call::DtrLow).at(0).at_ms, 22000u);
  EXPECT_EQ(machine().events_of(Call::DtrHigh).at(0).at_ms, 22500u);
  EXPECT_EQ(machine().events_of(Call::Exit).at(0).at_ms, 23500u);
}

// Bytes every millisecond, read as fast as they come: no drain ever finds
// the line empty, yet every tick ends on time and the call ends silent.
TEST_F(Countdown, AFloodWithoutEnterCannotHoldTheCount) {
  machine().set_receive_ms(1);
  flood(60000);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(machine().stdout_bytes(), std::string(PROMPT) + ticks(20, 1) + REFUSAL);
  EXPECT_STREQ(call_summary.text(), "12/22 10:30 613-555-0123 *NO ENTER*");
  // Each drain reads for 100 ms after its second; the next count follows
  // then, and its wait is what is left of the second.
  std::vector<std::uint64_t> counts = count_times();
  ASSERT_EQ(counts.size(), 20u);
  EXPECT_EQ(counts[0], 0u);
  for (std::size_t i = 1; i < 20; ++i) EXPECT_EQ(counts[i], i * 1000 + 100) << "count " << i;
  auto waits = machine().events_of(Call::Wait);
  ASSERT_GE(waits.size(), 20u);
  EXPECT_EQ(waits[0].value, 1000);
  for (std::size_t i = 1; i < 20; ++i) EXPECT_EQ(waits[i].value, 900) << "tick " << i;
  EXPECT_EQ(machine().events_of(Call::DtrLow).at(0).at_ms, 22100u);
  EXPECT_EQ(machine().events_of(Call::Exit).at(0).at_ms, 23600u);
}

TEST_F(Countdown, AFloodReadAtOnceKeepsTheTicksASecondApart) {
  flood(60000);
  EXPECT_EQ(run(), 1);
  std::vector<std::uint64_t> counts = count_times();
  ASSERT_EQ(counts.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(counts[i], i * 1000) << "count " << i;
  EXPECT_STREQ(call_summary.text(), "12/22 10:30 613-555-0123 *NO ENTER*");
}

TEST_F(Countdown, EnterTypedBeforeThePromptConfirmsInTheFirstTick) {
  machine().type_key('\r', 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(machine().stdout_bytes(), std::string(PROMPT) + ticks(20, 20) + THANKS);
  EXPECT_STREQ(call_summary.text(), "12/22 10:30 613-555-0123");
  EXPECT_TRUE(machine().events_of(Call::DtrLow).empty());
  EXPECT_EQ(machine().events_of(Call::Exit).at(0).at_ms, 2000u);
}

TEST_F(Countdown, EnterAndFEhInOneTickConfirm) {
  machine().caller_sends("\xFE\r", 2500);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(machine().stdout_bytes(), std::string(PROMPT) + ticks(20, 18) + THANKS);
}

TEST_F(Countdown, FEhAloneRefusesAfterThatTick) {
  machine().caller_sends("x\xFEy", 500);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(machine().stdout_bytes(), std::string(PROMPT) + ticks(20, 20) + REFUSAL);
  EXPECT_STREQ(call_summary.text(), "12/22 10:30 613-555-0123 *NO ENTER*");
}

TEST_F(Countdown, ANulEndsTheDrainAndTheRestWaitsForTheNextTick) {
  machine().caller_sends(std::string("\0\r", 2), 500);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(machine().stdout_bytes(), std::string(PROMPT) + ticks(20, 19) + THANKS);
}

TEST_F(Countdown, AnExtendedLocalKeyEndsTheDrainToo) {
  machine().type_key(0, 500);
  machine().type_key(0x48, 500);
  machine().type_key('\r', 500);
  EXPECT_EQ(run(), 0);
  // Tick 20 reads the 0; tick 19 reads the scan code and ENTER.
  EXPECT_EQ(machine().stdout_bytes(), std::string(PROMPT) + ticks(20, 19) + THANKS);
}

TEST_F(Countdown, LocalEnterConfirmsInLocalMode) {
  com_port = 0;
  machine().type_key('\r', 4200);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(machine().transmitted().empty());
}

TEST_F(Countdown, CarrierLostEndsTheCallWithoutRefusalOrDtr) {
  machine().caller_hangs_up(3500);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(machine().stdout_bytes(), std::string(PROMPT) + ticks(20, 18) + "17]:");
  EXPECT_STREQ(call_summary.text(), "12/22 10:30 613-555-0123 *LOST CD*");
  EXPECT_TRUE(machine().events_of(Call::DtrLow).empty());
}

TEST_F(Countdown, ThreeDigitCountsAreSteppedBackOverWhole) {
  entry_countdown = 101;
  machine().caller_sends("\r", 2500);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(machine().stdout_bytes(), std::string(PROMPT) +
                                          "101]:\b\b\b\b\b"
                                          "100]:\b\b\b\b\b"
                                          "99]: \b\b\b\b\b" +
                                          THANKS);
}

TEST(EntryCountdown, SaturatesAt255) {
  reset_run_state();
  for (int line = 0; line < 79; ++line) raise_entry_countdown(3);
  EXPECT_EQ(entry_countdown, 255);
  raise_entry_countdown(300);
  EXPECT_EQ(entry_countdown, 255);
}

TEST_F(Countdown, AFullCountOf255RunsItsCourse) {
  entry_countdown = 255;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(tick_waits().size(), 256u);
}

}  // namespace
}  // namespace ringsec
