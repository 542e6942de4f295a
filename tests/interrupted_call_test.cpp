// Calls cut short from outside, in virtual time: a caller who stops
// reading, and a termination signal at each stage of the run. Each still
// ends with its records, at the time it must.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "run/call_end.h"
#include "run/exit_codes.h"
#include "run/run_state.h"
#include "screening/program_entry.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

std::string iconv_cp437_to_utf8(const std::string& bytes) {
  iconv_t convert = iconv_open("UTF-8", "CP437");
  if (convert == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string in = bytes;
  std::string out(in.size() * 4, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t from_left = in.size();
  std::size_t to_left = out.size();
  std::size_t done = iconv(convert, &from, &from_left, &to, &to_left);
  iconv_close(convert);
  if (done == static_cast<std::size_t>(-1) || from_left != 0) return std::string();
  out.resize(out.size() - to_left);
  return out;
}

using Call = platform::TestPlatform::Call;

constexpr const char* REPORT =
    "TIME: 12-22 10:30\xFF"
    "CALLER NAME: JOHN DOE\xFF"
    "CALLER NUMBER: 5550123";
constexpr const char* SUMMARY = "12/22 10:30 613-555-0123 JOHN DOE ";
// The probe's 2 s, then the banner and the stages at once: the prompt's
// first count goes out at 2000 ms.
constexpr std::uint64_t PROMPT_MS = 2000;

class InterruptedCall : public testing::Installation {
 public:
  void install(std::uint8_t port) {
    ConfigRecord record = local_config();
    record.modem_port = port;
    write_config(record);
    write_file("BBS.LOG", "old record");
    write_file("PHONE.LOG", std::string(REPORT) + "\r\n");
  }
  // A lockout entry for the caller's number, with a message file of
  // `lines` lines.
  void lockout_entry(const char* line, const char* code, int lines, bool slow = false) {
    write_file("RINGSEC.DAT", std::string(line) + "\r\n");
    std::string text;
    for (int i = 0; i < lines; ++i) {
      text += std::string(slow ? "\x0F" : "") + "You have been warned, line " + std::to_string(i) +
              ".\r\n";
    }
    write_file(std::string("TEXT/CALL") + code + ".CID", text);
  }
  std::string bbs_record() const { return read_file("BBS.LOG").substr(std::strlen("old record")); }
  std::string phone_annotation() const {
    return read_file("PHONE.LOG").substr(std::strlen(REPORT));
  }
  std::uint64_t exit_at() const { return machine_->events_of(Call::Exit).at(0).at_ms; }
  bool dtr_dropped() const { return !machine_->events_of(Call::DtrLow).empty(); }
};

// --- a caller who stops reading

// Wherever the line stops taking bytes, the transmit waits its 30 s once
// and the call ends as a lost carrier: the token, the records, no DTR drop
// and no second wait, then the end's one second.
TEST_F(InterruptedCall, ACallerWhoStopsReadingEndsTheCallAsALostCarrier) {
  install(1);
  lockout_entry("SLOW!613-555-0123", "SLOW", 400);
  ASSERT_EQ(run_call(), 1);  // a first call, to learn what goes out when
  const std::string whole = machine().transmitted();
  const std::vector<platform::TestPlatform::Event> sent = machine().events_of(Call::Transmit);

  struct Case {
    const char* where;
    std::size_t reads;  // bytes the caller takes
    const char* tokens;
  };
  const Case cases[] = {
      {"banner", 10, nullptr},  // the probe reached the caller, no more
      {"message file", whole.find("line 200."), " *WARN* \"SLOW\" *LOST CD*"},
      // 400 lines raise the count to 255.
      {"countdown", whole.find("250]:"), " *WARN* \"SLOW\" *NEW* *LOST CD*"},
  };
  for (const Case& c : cases) {
    ASSERT_LT(c.reads, sent.size()) << c.where;
    restart_machine();
    install(1);
    machine().caller_stops_reading_after(c.reads);
    EXPECT_EQ(run_call(), 1) << c.where;
    EXPECT_EQ(machine().transmitted(), whole.substr(0, c.reads)) << c.where;
    std::string summary = c.tokens ? std::string(SUMMARY) + c.tokens : " *LOST CD*";
    EXPECT_EQ(bbs_record(), "\r\n" + summary) << c.where;
    // Built by appending: g++ 12 warns falsely (-Wrestrict) on "..." + string.
    // A call ended before the time stamp was set keeps its whole summary.
    std::string annotation = "\xDB";
    annotation += c.tokens ? summary.substr(12) : summary;
    annotation += "\r\n";
    EXPECT_EQ(phone_annotation(), annotation) << c.where;
    EXPECT_FALSE(dtr_dropped()) << c.where;
    EXPECT_EQ(exit_at(), sent[c.reads].at_ms + platform::TRANSMIT_STALL_MS + 1000) << c.where;
    EXPECT_EQ(machine().events_of(Call::SerialDeinitialise).size(), 1u) << c.where;
  }
}

// A caller who reads slowly, never 30 s late for a byte, holds the line
// for the call's 120 s of waiting for room in all, then the call ends as a
// stalled line does. One who reads fast enough gets the whole call. On a
// UTF-8 line the bounds count the line's bytes, of which a byte of the
// box-drawing frame is three.
TEST_F(InterruptedCall, ACallerWhoReadsSlowlyHoldsTheLineForTheCallsBoundAtMost) {
  struct Case {
    const char* what;
    platform::LineCharset charset;
    unsigned ms_per_byte;
    const char* tokens;  // after the summary's name
  };
  const Case cases[] = {
      {"too slow", platform::LineCharset::Cp437, 25, " *WARN* \"SLOW\" *LOST CD*"},
      {"too slow on a UTF-8 line", platform::LineCharset::Utf8, 25, " *WARN* \"SLOW\" *LOST CD*"},
      {"slow enough", platform::LineCharset::Cp437, 5, " *WARN* \"SLOW\" *NEW* *NO ENTER*"},
  };
  constexpr std::size_t PROBE = 10;  // the probe reaches the caller at once
  for (const Case& c : cases) {
    restart_machine();
    install(1);
    lockout_entry("SLOW!613-555-0123", "SLOW", 400);
    machine().set_caller_charset(c.charset);
    machine().caller_reads_slowly(PROBE, c.ms_per_byte);
    EXPECT_EQ(run_call(), 1) << c.what;
    EXPECT_EQ(bbs_record(), "\r\n" + std::string(SUMMARY) + c.tokens) << c.what;
    const std::vector<platform::TestPlatform::Event> sent = machine().events_of(Call::Transmit);
    if (c.ms_per_byte * 5000 < platform::TRANSMIT_TOTAL_WAIT_MS) continue;
    // Every byte after the probe waited, until the waits were spent.
    EXPECT_EQ(sent.size(), PROBE + platform::TRANSMIT_TOTAL_WAIT_MS / c.ms_per_byte) << c.what;
    EXPECT_EQ(exit_at(), sent.back().at_ms + 1000) << c.what;
    EXPECT_FALSE(dtr_dropped()) << c.what;
  }
}

// A UTF-8 line gets each byte from 80h up as the UTF-8 form of its code
// page 437 character and every other byte as it is, escape sequences
// included; the local copy stays code page 437.
TEST_F(InterruptedCall, AUtf8LineGetsTheFrameAsUtf8AndTheLocalCopyStays) {
  install(1);
  machine().caller_sends("\x1B[25;80R", 100);
  machine().type_keys("\r", 3000);
  ASSERT_EQ(run_call(), 0);
  const std::string cp437 = machine().transmitted();
  const std::string local = machine().stdout_bytes();
  restart_machine();
  install(1);
  machine().set_caller_charset(platform::LineCharset::Utf8);
  machine().caller_sends("\x1B[25;80R", 100);
  machine().type_keys("\r", 3000);
  ASSERT_EQ(run_call(), 0);
  // The C library's own code page 437 is the oracle: it maps the bytes
  // below 80h to themselves.
  std::string expected = iconv_cp437_to_utf8(cp437);
  ASSERT_FALSE(expected.empty());
  EXPECT_NE(cp437.find("\x1B[0;35m\xDA\xC4"), std::string::npos);
  EXPECT_NE(expected.find("\x1B[0;35m\u250C\u2500"), std::string::npos);
  EXPECT_EQ(machine().transmitted(), expected);
  EXPECT_EQ(machine().stdout_bytes(), local);
}

// --- termination signals

struct SignalCase {
  const char* where;
  std::uint8_t port;
  const char* lockout;  // null: no lockout list
  bool slow_file;
  const char* enter;  // typed at the console at `enter_at_ms`, or null
  std::uint64_t enter_at_ms;
  std::uint64_t signal_at_ms;
  int exit_code;
  const char* summary;  // after the opening line end
  std::uint64_t exit_at_ms;
  bool dtr_dropped;
};

class TerminationSignal : public InterruptedCall,
                          public ::testing::WithParamInterface<SignalCase> {};

// The signal cuts the wait it falls into short, and the call ends there
// with " *TERMINATED*" where the next token would go, exit code 1 and no
// DTR drop; the end's own second is not waited for either. Once the end of
// a call has begun, a signal only shortens its waits.
TEST_P(TerminationSignal, EndsTheCallAtItsTimeWithItsRecords) {
  const SignalCase& c = GetParam();
  install(c.port);
  if (c.lockout != nullptr) {
    const char* code = std::strncmp(c.lockout, "BAD", 3) == 0 ? "BAD" : "SLOW";
    lockout_entry(c.lockout, code, 3, c.slow_file);
  }
  if (c.enter != nullptr) machine().type_keys(c.enter, c.enter_at_ms);
  machine().terminate_at(c.signal_at_ms);
  EXPECT_EQ(run_call(), c.exit_code);
  EXPECT_EQ(bbs_record(), std::string("\r\n") + c.summary);
  // The annotation leaves out the time stamp, where the summary has one.
  std::string rest = c.summary[0] == ' ' ? std::string(c.summary) : std::string(c.summary + 12);
  EXPECT_EQ(phone_annotation(), "\xDB" + rest + "\r\n");
  EXPECT_EQ(exit_at(), c.exit_at_ms);
  EXPECT_EQ(dtr_dropped(), c.dtr_dropped);
  EXPECT_EQ(machine().events_of(Call::SerialDeinitialise).size(), c.port != 0 ? 1u : 0u);
}

// A slow message file types one character every 125 ms from 2000 ms on;
// a lock pauses 5 s after its alarm (3 x 300 ms of tones, 300 ms of
// silence), from 3200 ms.
INSTANTIATE_TEST_SUITE_P(
    Stages, TerminationSignal,
    ::testing::Values(
        SignalCase{"probe", 1, nullptr, false, nullptr, 0, 1000, 1, " *TERMINATED*", 1000, false},
        SignalCase{"probe_local", 0, nullptr, false, nullptr, 0, 1999, 1, " *TERMINATED*", 1999,
                   false},
        SignalCase{"message_file", 1, "SLOW!613-555-0123", true, nullptr, 0, 2600, 1,
                   "12/22 10:30 613-555-0123 JOHN DOE  *WARN* \"SLOW\" *TERMINATED*", 2600, false},
        SignalCase{"alarm", 1, "SLOW!613-555-0123", false, nullptr, 0, 2400, 1,
                   "12/22 10:30 613-555-0123 JOHN DOE  *WARN* \"SLOW\" *TERMINATED*", 2400, false},
        SignalCase{"lock_wait", 1, "BAD  613-555-0123", false, nullptr, 0, 4000, 1,
                   "12/22 10:30 613-555-0123 JOHN DOE  *LOCK* \"BAD\" *TERMINATED*", 4000, false},
        SignalCase{"countdown", 1, nullptr, false, nullptr, 0, PROMPT_MS + 5500, 1,
                   "12/22 10:30 613-555-0123 JOHN DOE  *NEW* *TERMINATED*", PROMPT_MS + 5500,
                   false},
        SignalCase{"countdown_local", 0, nullptr, false, nullptr, 0, PROMPT_MS + 19999, 1,
                   "12/22 10:30 613-555-0123 JOHN DOE  *NEW* *TERMINATED*", PROMPT_MS + 19999,
                   false},
        // ENTER typed at 2500 ms and the signal at 2900 ms, before the
        // tick's drain: the caller is not let on.
        SignalCase{"enter_and_signal", 1, nullptr, false, "\r", 2500, 2900, 1,
                   "12/22 10:30 613-555-0123 JOHN DOE  *NEW* *TERMINATED*", 2900, false},
        // The refusal's hang-up has begun at 22000 ms: it goes on without
        // its waits, and its record is the refusal's.
        SignalCase{"hang_up", 1, nullptr, false, nullptr, 0, PROMPT_MS + 20500, 1,
                   "12/22 10:30 613-555-0123 JOHN DOE  *NEW* *NO ENTER*", PROMPT_MS + 20500, true},
        // The caller was let on and the records written at 3000 ms; the
        // signal cuts only the end's last second.
        SignalCase{"let_on_end", 1, nullptr, false, "\r", 2500, 3500, 0,
                   "12/22 10:30 613-555-0123 JOHN DOE  *NEW*", 3500, false}),
    [](const auto& p) { return std::string(p.param.where); });

// Before the logs are open the process ends at once with 1: no record, no
// byte to the caller.
TEST_F(InterruptedCall, ASignalAtStartUpEndsTheProcessWritingNothing) {
  install(1);
  machine().terminate_at(0);
  EXPECT_EQ(run_call(), 1);
  EXPECT_EQ(read_file("BBS.LOG"), "old record");
  EXPECT_EQ(read_file("PHONE.LOG"), std::string(REPORT) + "\r\n");
  EXPECT_TRUE(machine().transmitted().empty());
  EXPECT_TRUE(machine().events_of(Call::SerialInitialise).empty());
}

TEST_F(InterruptedCall, ASignalInTheSetupScreenLeavesWithoutSaving) {
  install(1);
  const std::string before = read_file("RINGSEC.CFG");
  machine().type_keys("B", 100);  // the port becomes COM2
  machine().type_keys("S", 5000);
  machine().terminate_at(3000);
  EXPECT_EQ(run_to_exit([] {
              char name[] = "ringsec";
              char setup[] = "setup";
              char* argv[] = {name, setup, nullptr};
              program_main(2, argv);
            }),
            1);
  EXPECT_EQ(exit_at(), 3000u);
  EXPECT_EQ(read_file("RINGSEC.CFG"), before);
}

// A caller is never let on once a signal is noted, however the end is
// reached; the token goes where the next would, within the summary's 200.
TEST_F(InterruptedCall, ALetOnAfterANotedSignalEndsTheCallWithTheTokenCutAtTheLimit) {
  call_summary.append(std::string(195, 's').c_str());
  machine().hold_termination();
  machine().terminate_at(0);
  EXPECT_EQ(run_to_exit([] { throw CallEnded::finish(EXIT_LET_ON, "let on"); }), 1);
  EXPECT_EQ(std::string(call_summary.text()), std::string(195, 's') + " *TER");
}

}  // namespace
}  // namespace ringsec
