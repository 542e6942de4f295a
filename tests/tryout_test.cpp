// ringsec-try on fixture installations: the dry run through every kind of
// call, checked against a real call on the test platform, and the check of
// the configuration with each of its findings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "run/run_state.h"
#include "tests/support/installation.h"
#include "tests/support/user_records.h"
#include "tryout/dry_run_platform.h"
#include "tryout/report_text.h"
#include "tryout/try_main.h"

namespace ringsec {
namespace {

using ringsec::tryout::DryRunPlatform;

// A ZyXel report as the sysop types it, and as its bytes.
const std::string TYPED_REPORT =
    "TIME: 12-22 10:30\\xFFCALLER NAME: JOHN DOE\\xFFCALLER NUMBER: 5550123";
const std::string REPORT =
    "TIME: 12-22 10:30\xFF"
    "CALLER NAME: JOHN DOE\xFF"
    "CALLER NUMBER: 5550123";

// A Remote Access record: name, alias and the two phone fields.
std::string user_record(const std::string& name, const std::string& alias,
                        const std::string& first_phone, const std::string& second_phone) {
  testing::UserEntry entry;
  entry.name = name;
  entry.alias = alias;
  entry.first_phone = first_phone;
  entry.second_phone = second_phone;
  entry.date = "12-01-25";
  entry.time = "20:00";
  return testing::user_record(testing::user_file_format(0), entry);
}

std::string former_line(const std::string& name, const std::string& alias,
                        const std::string& number) {
  auto pad = [](std::string s, std::size_t w) { return s + std::string(w - s.size(), ' '); };
  return pad(name, 21) + pad(alias, 21) + pad(number, 26) + "01-05-24 10:00\r\n";
}

class TryOut : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    record_ = local_config();
    make_dir("TEXT");
    make_dir("USERS");
    map_drive_c("drive_c");
  }

  void install() { write_config(record_); }

  struct Result {
    int code;
    std::string out;  // without the machine's paths beside the DOS paths
    std::string raw;  // as printed
  };
  Result run_try(const std::vector<std::string>& args) {
    DryRunPlatform dry(dir_);
    dry.set_machine_clock_rights(clock_rights_);
    std::ostringstream out;
    std::ostringstream err;
    int code = tryout::try_main(args, dry, out, err);
    events_ = dry.events();
    platform::install(machine_.get());
    std::string raw = out.str() + err.str();
    return Result{code, without_host_paths(raw), raw};
  }

  // The output with the paths of this machine that stand beside the DOS
  // paths of this installation left out: what the tests of the stages
  // compare (the paths are tested on their own).
  std::string without_host_paths(std::string text) const {
    const std::string opening = " (" + dir_ + "/";
    for (std::size_t at; (at = text.find(opening)) != std::string::npos;) {
      std::size_t closing = text.find(')', at);
      text.erase(at, closing == std::string::npos ? std::string::npos : closing + 1 - at);
    }
    // The lines that say where a file of a finding is.
    const std::string where = " is " + dir_ + "/";
    for (std::size_t at; (at = text.find(where)) != std::string::npos;) {
      std::size_t start = text.rfind('\n', at);
      start = start == std::string::npos ? 0 : start + 1;
      std::size_t end = text.find('\n', at);
      text.erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    }
    return text;
  }

  // Every file and folder below the installation, with its bytes.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      files[e.path().string()] = e.is_regular_file()
                                     ? read_file(e.path().string().substr(dir_.size() + 1))
                                     : std::string("<dir>");
    }
    return files;
  }

  static std::string summary_of(const std::string& out) {
    std::size_t at = out.find("\nsummary: ");
    if (at == std::string::npos) return "<none>";
    std::size_t end = out.find('\n', at + 1);
    return *tryout::unescape_bytes(out.substr(at + 10, end - at - 10));
  }

  void TearDown() override {
    if (held_ >= 0) close(held_);
    Installation::TearDown();
  }

 public:
  // Holds the file under an exclusive lock, as a program writing it does.
  void hold_locked(const std::string& name) {
    held_ = open(path(name).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held_, 0);
    ASSERT_EQ(flock(held_, LOCK_EX | LOCK_NB), 0);
  }

  ConfigRecord record_;
  std::vector<DryRunPlatform::Event> events_;
  int held_ = -1;
  // Not whatever the test runs with: by default, not asked for.
  platform::MachineClockRights clock_rights_;
};

template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

// --- the dry run

struct CallCase {
  const char* name;
  std::string report;  // bytes
  std::function<void(TryOut&, ConfigRecord&)> prepare;
  int code;
  std::string summary;
  std::vector<std::string> shown;  // lines or parts of lines of the account
};

class DryRunCall : public TryOut, public ::testing::WithParamInterface<CallCase> {};

const std::string NUMBER_SUMMARY = "12/22 10:30 613-555-0123 JOHN DOE ";

const CallCase CALL_CASES[] = {
    {"TimeError",
     "NO STAMP\xFF"
     "CALLER NUMBER: 5550123",
     nullptr,
     1,
     "??/?? ??:?? TIME ERROR:NO STAMP\xFF"
     "CALLER NUMBER: 5550123",
     {"time template: \"TIME: @1-@2 @3:@4\" is not in the report: TIME ERROR",
      "result:        the call would be refused: the report does not hold the time template"}},
    {"TimeCodeError",
     REPORT,
     [](TryOut&, ConfigRecord& r) { std::strcpy(r.time_template, "TIME: @5"); },
     1,
     "??/?? ??:?? TIME STRING ERROR:TIME: @5",
     {"holds an \"@\" not followed by 1 to 4", "bad @ code"}},
    {"CallBlock",
     "TIME: 12-22 10:30\xFFNUMBER: PRIVACY",
     nullptr,
     1,
     "12/22 10:30 *CALL-BLOCK*",
     {"class:         call block", "the caller blocked the number"}},
    {"OutOfArea",
     "TIME: 12-22 10:30\xFFNUMBER: OUT-OF-AREA",
     nullptr,
     0,
     "12/22 10:30 OUT-OF-AREA! UNKNOWN",
     {"class:         out of area", "long distance: no", "the countdown follows: 20 seconds"}},
    {"LongDistance",
     "TIME: 12-22 10:30\xFF"
     "CALLER NUMBER: 16135550123",
     nullptr,
     0,
     "12/22 10:30 613-555-0123 *LONG-D* *NEW*",
     {"long distance: yes", "phone owner:   none"}},
    {"NumberError",
     "TIME: 12-22 10:30\xFF"
     "CALLER NUMBER: 0123",
     nullptr,
     1,
     "12/22 10:30 NUMBER ERROR: TIME: 12-22 10:30\xFF"
     "CALLER NUMBER: 0123 (613-\?\?\?-0123)",
     {"class:         number error", "caller number: 613-\?\?\?-0123", "the number is incomplete"}},
    {"NumberWithOwner",
     REPORT,
     [](TryOut& t, ConfigRecord&) {
       t.write_file("RINGSEC.DAT", "     416\r\n");
       t.write_file("USERS/USERS.BBS", user_record("SOMEONE", "ELSE", "416-555-0000", ""));
       t.write_file("drive_c/RA/DBASE.OLD", former_line("SOMEONE", "S", "416-555-0000"));
     },
     0,
     NUMBER_SUMMARY + " *NEW*",
     {"stamp:         12/22 10:30", "date would be set to ", "-12-22 (year kept); time to 10:30",
      "class:         number", "caller number: 613-555-0123", "phone owner:   \"JOHN DOE\"",
      "lockout list:  no entry applies", "user file:     \"USERS\\USERS.BBS\": no record matches",
      "former users:  \"C:\\RA\\DBASE.OLD\": no line holds the number"}},
    {"LockoutWarning",
     REPORT,
     [](TryOut& t, ConfigRecord&) {
       t.write_file("RINGSEC.DAT", "PEST!613-555-0124\r\nPEST!613\r\nBAD  613\r\n");
       t.write_file("TEXT/CALLPEST.CID", "one\r\ntwo\r\n");
     },
     0,
     NUMBER_SUMMARY + " *WARN* \"PEST\" *NEW*",
     {"lockout list:  RINGSEC.DAT line 2 applies: pattern \"613\", code \"PEST\", warning, "
      "message file \"TEXT\\CALLPEST.CID\" found",
      "the countdown follows: 26 seconds"}},
    {"LockoutLock",
     REPORT,
     [](TryOut& t, ConfigRecord&) {
       t.write_file("RINGSEC.DAT", "    !416\r\nBAD  613-555-0123\r\n");
     },
     1,
     NUMBER_SUMMARY + " *LOCK* \"BAD\" (File Not Found!)",
     {"RINGSEC.DAT line 2 applies: pattern \"613-555-0123\", code \"BAD\", lock, message "
      "file \"TEXT\\CALLBAD.CID\" not found",
      "a lockout entry locks the number out"}},
    {"UserRecords",
     REPORT,
     [](TryOut& t, ConfigRecord&) {
       t.write_file("USERS/USERS.BBS", user_record("SOMEONE", "ELSE", "416-555-0000", "") +
                                           user_record("JOHN DOE", "JD", "613-555-0123", "") +
                                           user_record("JANE DOE", "JANE DOE", "", "613-555-0123"));
       t.write_file("drive_c/RA/DBASE.OLD", former_line("NEVER SHOWN", "X", "613-555-0123"));
     },
     0,
     NUMBER_SUMMARY + " JOHN DOE (JD) JANE DOE",
     {"  record 1: name \"JOHN DOE\", alias \"JD\"",
      "  record 2: name \"JANE DOE\", alias \"JANE DOE\" (the same: not shown)"}},
    {"FormerUsers",
     REPORT,
     [](TryOut& t, ConfigRecord&) {
       t.write_file("drive_c/RA/DBASE.OLD", former_line("SOMEONE", "S", "416-555-0000") +
                                                former_line("OLD TIMER", "OT", "613-555-0123"));
     },
     0,
     NUMBER_SUMMARY + " *NEW* OLD:OLD TIMER",
     {"  line 2: name \"OLD TIMER\", alias \"OT\", last call \"01-05-24 10:00\""}},
    {"TwoFormerUsers",
     REPORT,
     [](TryOut& t, ConfigRecord&) {
       t.write_file("drive_c/RA/DBASE.OLD", former_line("FIRST", "F", "613-555-0123") +
                                                former_line("SECOND", "", "613-555-0123"));
     },
     0,
     NUMBER_SUMMARY + " *NEW* OLD:FIRST OLD:SECOND",
     {"  summary +    \" *NEW* OLD:FIRST OLD:SECOND\""}},
    {"NoFormerUserList",
     REPORT,
     [](TryOut& t, ConfigRecord&) { std::filesystem::remove(t.path("drive_c/RA/DBASE.OLD")); },
     0,
     NUMBER_SUMMARY + " *NEW*",
     {"former users:  \"C:\\RA\\DBASE.OLD\" not found"}},
    {"WarningWithBlankCode",
     REPORT,
     [](TryOut& t, ConfigRecord&) { t.write_file("RINGSEC.DAT", "    !613-555\r\n"); },
     0,
     NUMBER_SUMMARY + " *WARN* \"\" *NEW*",
     {"code \"\", warning, no message file", "  summary +    \" *WARN* \"\"\""}},
    {"WarningWithoutItsMessageFile",
     REPORT,
     [](TryOut& t, ConfigRecord&) { t.write_file("RINGSEC.DAT", "GONE!613\r\n"); },
     0,
     NUMBER_SUMMARY + " *WARN* \"GONE\" (File Not Found!) *NEW*",
     {"message file \"TEXT\\CALLGONE.CID\" not found"}},
    {"LockWithItsMessageFile",
     REPORT,
     [](TryOut& t, ConfigRecord&) {
       t.write_file("RINGSEC.DAT", "BAD  613-555-0123\r\n");
       t.write_file("TEXT/CALLBAD.CID", "Go away.\r\n");
     },
     1,
     NUMBER_SUMMARY + " *LOCK* \"BAD\"",
     {"message file \"TEXT\\CALLBAD.CID\" found", "a lockout entry locks the number out"}},
    {"LockWithBlankCode",
     REPORT,
     [](TryOut& t, ConfigRecord&) { t.write_file("RINGSEC.DAT", "     613\r\n"); },
     1,
     NUMBER_SUMMARY + " *LOCK* \"\"",
     {"message file \"TEXT\\CALL.CID\" not found"}},
    {"NoLockoutList",
     REPORT,
     [](TryOut& t, ConfigRecord&) { std::filesystem::remove(t.path("RINGSEC.DAT")); },
     0,
     NUMBER_SUMMARY + " *NEW*",
     {"lockout list:  RINGSEC.DAT not found",
      "ringsec would show locally: ERROR: Couldn't find "
      "RINGSEC.DAT!"}},
    {"UnreadableLockoutList",
     REPORT,
     [](TryOut& t, ConfigRecord&) {
       std::filesystem::remove(t.path("RINGSEC.DAT"));
       std::filesystem::create_directory(t.path("RINGSEC.DAT"));
     },
     1,
     NUMBER_SUMMARY + " *RINGSEC.DAT UNREADABLE*",
     {"lockout list:  RINGSEC.DAT cannot be read (", "): the call is turned away\n",
      "RINGSEC.DAT is there but cannot be read"}},
    {"EntryOnTheRestOfALongLine",
     REPORT,
     [](TryOut& t, ConfigRecord&) {
       t.write_file("RINGSEC.DAT", "     416" + std::string(119, 'x') + "LONG!613\r\n");
     },
     0,
     NUMBER_SUMMARY + " *WARN* \"LONG\" (File Not Found!) *NEW*",
     {"RINGSEC.DAT line 1 after byte 127 applies"}},
    {"NoUserFile",
     REPORT,
     [](TryOut& t, ConfigRecord&) { std::filesystem::remove(t.path("USERS/USERS.BBS")); },
     0,
     NUMBER_SUMMARY + " *NEW*",
     {"user file:     \"USERS\\USERS.BBS\" not found"}},
    {"CorruptPhoneField",
     REPORT,
     [](TryOut& t, ConfigRecord&) {
       std::string bad = user_record("BAD", "B", "416-555-0000", "");
       bad[testing::user_file_format(0).offset_of(testing::Holds::SecondPhone)] = 16;
       t.write_file("USERS/USERS.BBS", user_record("JOHN DOE", "JD", "613-555-0123", "") + bad +
                                           user_record("NEVER", "N", "613-555-0123", ""));
     },
     1,
     NUMBER_SUMMARY + " JOHN DOE (JD)USERFILE PROBLEM! RECORD# 1  REPORT#16/15",
     {"  record 1: the second phone length byte 16 is above the limit 15",
      "the call would be refused: the user file is corrupt"}},
    {"CorruptNameOfAMatch",
     REPORT,
     [](TryOut& t, ConfigRecord&) {
       std::string bad = user_record("BAD", "B", "613-555-0123", "");
       bad[testing::user_file_format(0).offset_of(testing::Holds::UserName)] = 37;
       t.write_file("USERS/USERS.BBS", bad);
     },
     1,
     NUMBER_SUMMARY + "USERFILE PROBLEM! RECORD# 0  REPORT#37/36",
     {"  record 0: name (corrupt)", "the user name length byte 37 is above the limit 36"}},
};

// The tokens the account shows stage by stage, joined.
std::string stage_tokens_of(const std::string& out) {
  std::string joined;
  std::istringstream lines(out);
  const std::string mark = "  summary +    \"";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(mark, 0) == 0) {
      joined += *tryout::unescape_bytes(line.substr(mark.size(), line.size() - mark.size() - 1));
    }
  }
  return joined;
}

TEST_P(DryRunCall, TellsWhatTheRealCallDoesAndChangesNothing) {
  const CallCase& c = GetParam();
  if (c.prepare) c.prepare(*this, record_);
  install();
  write_file("PHONE.LOG", "earlier\r\n" + c.report + "\r\n");
  auto before = snapshot();

  Result dry = run_try({tryout::escape_bytes(c.report)});
  EXPECT_EQ(dry.code, c.code) << dry.out;
  EXPECT_EQ(summary_of(dry.out), c.summary) << dry.out;
  EXPECT_EQ(stage_tokens_of(dry.out), c.summary) << dry.out;
  for (const std::string& part : c.shown)
    EXPECT_NE(dry.out.find(part), std::string::npos) << "missing: " << part << "\n" << dry.out;
  EXPECT_EQ(snapshot(), before);
  for (const auto& e : events_) {
    EXPECT_NE(e.call, DryRunPlatform::Call::Serial);
    EXPECT_NE(e.call, DryRunPlatform::Call::WriteFile) << e.path;
  }

  // The real call, ENTER pressed during the countdown, writes the same
  // summary to the BBS log and ends with the same code.
  machine().type_key('\r', 15000);
  EXPECT_EQ(run_call(), c.code);
  EXPECT_EQ(read_file("BBS.LOG"), "\r\n" + c.summary);
}

INSTANTIATE_TEST_SUITE_P(Calls, DryRunCall, ::testing::ValuesIn(CALL_CASES), case_name<CallCase>);

// --- the start-up: what the real run opens before the first stage

struct StartUpCase {
  const char* name;
  std::function<void(TryOut&, ConfigRecord&)> prepare;
  std::string message;  // the real run's, with its path
  std::string reason;
};

class StartUp : public TryOut, public ::testing::WithParamInterface<StartUpCase> {};

const StartUpCase START_UP_CASES[] = {
    {"BbsLogInAMissingFolder",
     [](TryOut&, ConfigRecord& r) { std::strcpy(r.bbs_log_path, "GONE\\BBS.LOG"); },
     "Couldn't open 1st LOG File! (GONE\\BBS.LOG)", "No such file or directory"},
    {"BbsLogIsAFolder", [](TryOut& t, ConfigRecord&) { t.make_dir("BBS.LOG"); },
     "Couldn't open 1st LOG File! (BBS.LOG)", "Is a directory"},
    {"NoPhoneLog", [](TryOut& t, ConfigRecord&) { std::filesystem::remove(t.path("PHONE.LOG")); },
     "Couldn't open 2nd LOG File! (PHONE.LOG)",
     "No such file or directory\n               ringsec-capture creates it with the next call's "
     "report\n"},
    {"PhoneLogHeldByAnotherProgram", [](TryOut& t, ConfigRecord&) { t.hold_locked("PHONE.LOG"); },
     "Couldn't open 2nd LOG File! (PHONE.LOG)", "another program holds it locked"},
};

TEST_P(StartUp, StopsWhereTheRealRunStopsAndWritesNothing) {
  const StartUpCase& c = GetParam();
  write_file("PHONE.LOG", "earlier\r\n" + REPORT + "\r\n");
  if (c.prepare) c.prepare(*this, record_);
  install();
  auto before = snapshot();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{TYPED_REPORT}}) {
    Result dry = run_try(args);
    EXPECT_EQ(dry.code, 1) << dry.out;
    EXPECT_NE(dry.out.find("ringsec would stop at start-up with \"" + c.message + "\""),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find(c.reason), std::string::npos) << dry.out;
    EXPECT_EQ(summary_of(dry.out), "<none>");
  }
  EXPECT_EQ(snapshot(), before);

  EXPECT_EQ(run_call(), 1);
  EXPECT_NE(machine().console_bytes().find(c.message), std::string::npos)
      << machine().console_bytes();
}

INSTANTIATE_TEST_SUITE_P(Opens, StartUp, ::testing::ValuesIn(START_UP_CASES),
                         case_name<StartUpCase>);

TEST_F(TryOut, SaysWhyTheComPortWouldFail) {
  record_.modem_port = 1;
  install();
  write_file("PHONE.LOG", "earlier\r\n" + REPORT + "\r\n");
  write_file("plain", "not a device");
  const std::string entry = path("dosdevices/com1");
  struct Case {
    std::string target;
    std::string problem;
  };
  for (const Case& c : {Case{path("nothing-here"), "missing: No such file or directory"},
                        Case{path("plain"), "not a terminal: not even a device"},
                        Case{"/dev/null", "\"/dev/null\"): not a terminal"}}) {
    std::filesystem::remove(entry);
    std::filesystem::create_symlink(c.target, entry);
    Result r = run_try({TYPED_REPORT});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("port:          COM1 is \"" + entry + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.problem), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NO FOSSIL DRIVER INSTALLED!"), std::string::npos) << r.out;
  }

  // A terminal this user can open: the dry run goes on, LOCAL.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::filesystem::remove(entry);
  std::filesystem::create_symlink(ptsname(master), entry);
  Result r = run_try({TYPED_REPORT});
  close(master);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("a terminal this user can open; the dry run stays LOCAL"), std::string::npos)
      << r.out;
}

// Where a DOS path is shown, the path of this machine it leads to stands
// beside it, as the run would find it: through dosdevices/, in any letter
// case, or where a folder on the way is missing.
TEST_F(TryOut, EveryDosPathShowsWhereItLeadsOnThisMachine) {
  install();
  write_file("PHONE.LOG", "");
  write_file("RINGSEC.DAT", "     416-555-6666\r\n   \r\n");
  Result dry = run_try({TYPED_REPORT});
  for (const std::string& shown :
       {"phone log:     \"PHONE.LOG\" (" + dir_ + "/PHONE.LOG)",
        "user file:     \"USERS\\USERS.BBS\" (" + dir_ + "/USERS/USERS.BBS)",
        "former users:  \"C:\\RA\\DBASE.OLD\" (" + dir_ + "/drive_c/RA/DBASE.OLD)"}) {
    EXPECT_NE(dry.raw.find(shown), std::string::npos) << shown << "\n" << dry.raw;
  }
  Result check = run_try({"--check"});
  for (const std::string& shown :
       {"\"USERS\\USERS.BBS\" (" + dir_ + "/USERS/USERS.BBS): not found",
        "\"C:\\RA\\DBASE.OLD\" (" + dir_ + "/drive_c/RA/DBASE.OLD): note: not found",
        "RINGSEC.DAT is " + dir_ + "/RINGSEC.DAT on this machine\nRINGSEC.DAT:1:"}) {
    EXPECT_NE(check.raw.find(shown), std::string::npos) << shown << "\n" << check.raw;
  }
}

TEST_F(TryOut, WithoutAReportTakesThePhoneLogsLastLine) {
  install();
  write_file("PHONE.LOG", "earlier\r\n" + REPORT + "\r\n");
  Result r = run_try({});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\"PHONE.LOG\": the last line, not yet annotated"), std::string::npos);
  EXPECT_EQ(summary_of(r.out), NUMBER_SUMMARY + " *NEW*");

  write_file("PHONE.LOG", "earlier\r\n" + REPORT +
                              "\xDB"
                              "613-555-0123 JOHN DOE  *NEW*\r\n");
  auto before = snapshot();
  r = run_try({});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("already annotated"), std::string::npos) << r.out;
  EXPECT_EQ(snapshot(), before);
}

// A ZyXel report of this machine's local time moved by `seconds`.
std::string report_at(std::time_t seconds) {
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char text[64];
  std::strftime(text, sizeof text, "TIME: %m-%d %H:%M\\xFFCALLER NUMBER: 5550123", &tm);
  return text;
}

TEST_F(TryOut, SaysWhichClockWouldBeSetAndWhyNotTheMachines) {
  install();
  write_file("PHONE.LOG", "");
  std::time_t now = std::time(nullptr);
  // Two minutes on, or back where that would cross into another year.
  std::time_t near = now + 120;
  std::tm a{}, b{};
  localtime_r(&now, &a);
  localtime_r(&near, &b);
  if (a.tm_year != b.tm_year) near = now - 120;
  struct {
    platform::MachineClockRights rights;
    std::time_t at;
    const char* line;
  } cases[] = {
      {{false, true},
       near,
       "machine clock: not set: not asked for (RINGSEC_SYSTEM_CLOCK=set is not in the "
       "environment)\n"},
      {{true, false},
       near,
       "machine clock: not set: asked for, but this process has no "
       "CAP_SYS_TIME\n"},
      {{true, true}, now + 3 * 86400, " is a move of more than a day\n"},
      {{true, true}, near, " (asked for, CAP_SYS_TIME held)\n"},
  };
  for (const auto& c : cases) {
    clock_rights_ = c.rights;
    Result r = run_try({report_at(c.at)});
    EXPECT_NE(r.out.find("clock:         RINGSEC's own clock: date would be set to "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

TEST_F(TryOut, AReportIsReadAsRingsecWouldReadItFromThePhoneLog) {
  install();
  // A line longer than 127 characters: only its last piece is the report,
  // here the part that holds the time and the number.
  std::string long_report = std::string(127, 'x') + REPORT;
  write_file("PHONE.LOG", long_report + "\r\n");
  Result from_log = run_try({});
  Result given = run_try({tryout::escape_bytes(long_report)});
  EXPECT_EQ(given.code, 0) << given.out;
  EXPECT_EQ(summary_of(given.out), summary_of(from_log.out));
  EXPECT_EQ(summary_of(given.out), NUMBER_SUMMARY + " *NEW*");
  // A report that carries the mark would not be screened at all.
  Result marked = run_try({tryout::escape_bytes(REPORT + "\xDB")});
  EXPECT_EQ(marked.code, 1);
  EXPECT_NE(marked.out.find("Last Caller info not saved in logs!"), std::string::npos);
}

TEST_F(TryOut, ALiteralByte255AndAnEscapedOneAreTheSame) {
  install();
  EXPECT_EQ(run_try({REPORT}).out, run_try({TYPED_REPORT}).out);
}

TEST_F(TryOut, UsageAndConfigurationErrorsExitWithTwo) {
  EXPECT_EQ(run_try({TYPED_REPORT}).code, 2);  // no RINGSEC.CFG
  EXPECT_NE(run_try({"--check"}).out.find("Could not find configuration file RINGSEC.CFG"),
            std::string::npos);
  install();
  EXPECT_EQ(run_try({"a", "b"}).code, 2);
  EXPECT_EQ(run_try({"--check", "a"}).code, 2);
  EXPECT_EQ(run_try({"--frobnicate"}).code, 2);
  EXPECT_EQ(run_try({"bad \\q escape"}).code, 2);
  Result help = run_try({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("ringsec-try --check"), std::string::npos);
}

TEST(ReportText, EscapesRoundTrip) {
  std::string bytes = std::string("A\\B\xFF\x01z", 6);
  EXPECT_EQ(tryout::escape_bytes(bytes), "A\\\\B\\xFF\\x01z");
  EXPECT_EQ(tryout::unescape_bytes(tryout::escape_bytes(bytes)), bytes);
  EXPECT_EQ(tryout::unescape_bytes("\\xff\\x4A"), std::string("\xFFJ"));
  EXPECT_FALSE(tryout::unescape_bytes("\\x4"));
  EXPECT_FALSE(tryout::unescape_bytes("trailing \\"));
}

// --- the check

// A configuration with nothing to report.
void clean_installation(TryOut& t, ConfigRecord&);

// dosdevices/com1 linked to /dev/tty names the line each call is answered
// on, which only a call has: both the check and the dry run say so, whether
// or not they run with a terminal of their own, and neither names it a
// problem.
TEST_F(TryOut, ComPortOnDevTtyIsTheAnsweredLineWithOrWithoutATerminal) {
  record_.modem_port = 1;
  clean_installation(*this, record_);
  install();
  write_file("PHONE.LOG", "earlier\r\n" + REPORT + "\r\n");
  const std::string entry = path("dosdevices/com1");
  std::filesystem::create_symlink("/dev/tty", entry);
  const std::string said = "COM1 is \"" + entry +
                           "\" (\"/dev/tty\"): the answered line, the call's own terminal, which "
                           "can only be tried during a call";
  for (bool terminal : {false, true}) {
    std::fflush(stdout);
    int master = -1;
    pid_t pid = terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!terminal) setsid();
      Result check = run_try({"--check"});
      Result dry = run_try({TYPED_REPORT});
      std::ofstream(path("check.out")) << check.out;
      std::ofstream(path("dry.out")) << dry.out;
      _exit(check.code * 10 + dry.code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (master >= 0) close(master);
    ASSERT_TRUE(WIFEXITED(status));
    // The check finds nothing; the dry run goes past the port to the
    // lockout list, which locks this number out.
    EXPECT_EQ(WEXITSTATUS(status), 0 * 10 + 1) << terminal;
    std::string check = read_file("check.out");
    std::string dry = read_file("dry.out");
    EXPECT_NE(check.find("RINGSEC.CFG: note: " + said + "\n"), std::string::npos) << check;
    EXPECT_NE(check.find("no problems found"), std::string::npos) << check;
    EXPECT_NE(dry.find("port:          " + said + "; the dry run stays LOCAL\n"), std::string::npos)
        << dry;
    for (const std::string& out : {check, dry}) {
      EXPECT_EQ(out.find("NO FOSSIL"), std::string::npos) << out;
    }
  }
}

// An installation every user of the machine can reach is named, as a note
// (nothing in it is wrong for a call): any of them could hold its files
// locked. One closed to others, or below a folder closed to them, is not.
TEST_F(TryOut, AnInstallationOthersCanReachIsNamed) {
  clean_installation(*this, record_);
  install();
  const std::string note = "the installation: note: every user of this machine can reach its files";
  namespace fs = std::filesystem;
  for (fs::path above = fs::path(dir_).parent_path(); above != above.root_path();
       above = above.parent_path()) {
    if ((fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none) {
      GTEST_SKIP() << above << " is closed to others already";
    }
  }
  fs::permissions(dir_, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  Result open = run_try({"--check"});
  EXPECT_EQ(open.code, 0) << open.out;
  EXPECT_NE(open.out.find(note), std::string::npos) << open.out;
  fs::permissions(dir_, fs::perms::others_all, fs::perm_options::remove);
  Result closed = run_try({"--check"});
  EXPECT_EQ(closed.out.find(note), std::string::npos) << closed.out;
}

struct CheckCase {
  const char* name;
  std::function<void(TryOut&, ConfigRecord&)> prepare;  // after the clean installation
  int code;
  std::vector<std::string> findings;
};

class Check : public TryOut, public ::testing::WithParamInterface<CheckCase> {};

void clean_installation(TryOut& t, ConfigRecord&) {
  t.write_file("RINGSEC.DAT",
               "PEST!613-555-0124\r\n     416\r\nBAD  613-555-01??\r\n"
               "    !819-555-0123 a note\r\n");
  t.write_file("TEXT/CALLPEST.CID", "hello\r\n");
  t.write_file("TEXT/CALLBAD.CID", "go away\r\n");
  t.write_file("USERS/USERS.BBS", user_record("JOHN DOE", "JD", "613-555-0123", "") +
                                      user_record("JANE", "J", "", "416-555-0000"));
  t.write_file("drive_c/RA/DBASE.OLD", former_line("OLD TIMER", "OT", "613-555-0123") +
                                           former_line("GONE", "G", "819-555-0199"));
}

void former_list(TryOut& t, const std::string& list) {
  t.write_file("drive_c/RA/DBASE.OLD", list);
}

void lockout(TryOut& t, const std::string& list) {
  t.write_file("RINGSEC.DAT", list);
}

const CheckCase CHECK_CASES[] = {
    {"Clean", nullptr, 0, {"no problems found"}},
    {"TenCharacters",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     416\r\n     613-555-01\r\n"); },
     1,
     {"RINGSEC.DAT:2: never matches: the pattern has 10 characters before the line end, so the "
      "line feed is compared with the number's character 11"}},
    {"ElevenCharacters",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     613-555-012\r\n"); },
     1,
     {"RINGSEC.DAT:1: never matches: the pattern has 11 characters"}},
    {"BlankInColumn16",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     613-555-01 23\r\n"); },
     1,
     {"RINGSEC.DAT:1: never matches: the blank in column 16 is compared"}},
    {"BlankInColumn17",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     613-555-012 3\r\n"); },
     1,
     {"RINGSEC.DAT:1: never matches: the blank in column 17"}},
    {"NoDashes",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     6135550123\r\n"); },
     1,
     {"RINGSEC.DAT:1: never matches: \"5\" in column 9 can never equal character 4"}},
    {"Letters",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     613-JKL\r\n"); },
     1,
     {"RINGSEC.DAT:1: never matches: \"J\" in column 10"}},
    {"LongerThanTheNumberIsANote",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     613-555-01234\r\n"); },
     0,
     {"RINGSEC.DAT:1: note: only the first 12 pattern characters are compared; \"4\" is never "
      "compared"}},
    {"MatchesEveryNumber",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     ???\r\nABCD\r\n"); },
     1,
     {"RINGSEC.DAT:1: matches every number: the lock \"\" refuses every call",
      "RINGSEC.DAT:2: never applies: RINGSEC.DAT:1 (lock \"\", pattern \"???\")"}},
    {"WarningForEveryNumber",
     [](TryOut& t, ConfigRecord&) { lockout(t, "    !\r\n"); },
     1,
     {"RINGSEC.DAT:1: matches every number: the warning \"\" applies to every call"}},
    {"LockShadowed",
     [](TryOut& t, ConfigRecord&) {
       lockout(t, "PEST!613-555\r\n     416\r\nBAD  613-555-0123\r\n");
     },
     1,
     {"RINGSEC.DAT:3: never applies: RINGSEC.DAT:1 (warning \"PEST\", pattern \"613-555\") comes "
      "first and matches every number this entry matches"}},
    {"WildcardShadow",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     ???-555-????\r\nPEST!416-555-0000\r\n"); },
     1,
     {"RINGSEC.DAT:2: never applies: RINGSEC.DAT:1"}},
    {"PassedOverLines",
     [](TryOut& t, ConfigRecord&) { lockout(t, "\r\nABC\r\n     416\r\n"); },
     1,
     {"RINGSEC.DAT:1: note: blank line: passed over",
      "RINGSEC.DAT:2: fewer than four characters: passed over, not an entry"}},
    {"LastLineWithoutLineEnd",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     416\r\n     613"); },
     1,
     {"RINGSEC.DAT:2: the last line has no line end: it is never examined"}},
    {"LongLine",
     [](TryOut& t, ConfigRecord&) {
       lockout(t, "     416-555-0000 " + std::string(120, 'x') + "\r\n");
     },
     1,
     {"RINGSEC.DAT:1: longer than 127 bytes", "RINGSEC.DAT:1 after byte 127: never matches"}},
    {"CtrlZBeforeTheEnd",
     [](TryOut& t, ConfigRecord&) {
       lockout(t, "     416\r\nPEST!613\x1A\r\n     613-555-0123\r\n");
     },
     1,
     {"RINGSEC.DAT:2: a Ctrl-Z ends the file here for ringsec: the 17 bytes after it"}},
    {"CtrlZAtTheEndIsUsual",
     [](TryOut& t, ConfigRecord&) {
       lockout(t, "PEST!613-555-0124\r\n     416\r\nBAD  613-555-01??\r\n\x1A");
     },
     0,
     {"no problems found"}},
    {"ALineOfExactly127Bytes",
     [](TryOut& t, ConfigRecord&) {
       lockout(t, "PEST!613-555-0124\r\n     416\r\nBAD  613-555-01?? " + std::string(109, 'n') +
                      "\r\n    !819-555-01234\r\n");
     },
     0,
     {"RINGSEC.DAT:3: note: only the first 12 pattern characters are compared",
      "RINGSEC.DAT:4: note: only the first 12 pattern characters are compared; \"4\""}},
    {"AnUnterminatedLongLastLine",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     416\r\n     819" + std::string(192, 'n')); },
     1,
     {"RINGSEC.DAT:2: longer than 127 bytes",
      "RINGSEC.DAT:2: the last line has no line end: its part after byte 127 is never "
      "examined"}},
    {"TheThirdPieceOfALine",
     [](TryOut& t, ConfigRecord&) {
       lockout(t, "     416\r\n     819" + std::string(246, 'n') + "     613-555-01\r\n");
     },
     1,
     {"RINGSEC.DAT:2 after byte 254: never matches: the pattern has 10 characters"}},
    {"FormerUserWithoutANumber",
     [](TryOut& t, ConfigRecord&) {
       former_list(t, former_line("OK", "O", "613-555-0123") +
                          former_line("NODASH", "N", "6135550123") +
                          former_line("SHORT", "S", "555-0123"));
     },
     1,
     {"C:\\RA\\DBASE.OLD:2: holds no caller number (DDD-DDD-DDDD) anywhere, so it is never "
      "selected; its phone column holds \"6135550123\"",
      "C:\\RA\\DBASE.OLD:3: holds no caller number"}},
    {"FormerUserListEndings",
     [](TryOut& t, ConfigRecord&) {
       std::string last = former_line("LAST", "L", "613-555-0123");
       former_list(t, former_line("OK", "O", "613-555-0123") + "\x1A" +
                          former_line("AFTER", "A", "613-555-0123") +
                          last.substr(0, last.size() - 2));
     },
     1,
     {"C:\\RA\\DBASE.OLD:2: a Ctrl-Z ends the file here for ringsec"}},
    {"FormerUserUnterminated",
     [](TryOut& t, ConfigRecord&) {
       std::string last = former_line("LAST", "L", "613-555-0123");
       former_list(t, former_line("OK", "O", "613-555-0123") + last.substr(0, last.size() - 2));
     },
     1,
     {"C:\\RA\\DBASE.OLD:2: the last line has no line end: it is never examined"}},
    {"NoFormerUserListIsANote",
     [](TryOut& t, ConfigRecord&) { std::filesystem::remove(t.path("drive_c/RA/DBASE.OLD")); },
     0,
     {"\"C:\\RA\\DBASE.OLD\": note: not found"}},
    {"CodeRunsOn",
     [](TryOut& t, ConfigRecord&) { lockout(t, "ABCDE613\r\n"); },
     1,
     {"RINGSEC.DAT:1: column 5 is neither \"!\" nor a blank: a lock whose code \"ABCDE613\" runs "
      "on",
      "message file \"TEXT\\CALLABCDE613.CID\" of code \"ABCDE613\" is missing"}},
    {"MissingMessageFile",
     [](TryOut& t, ConfigRecord&) { std::filesystem::remove(t.path("TEXT/CALLPEST.CID")); },
     1,
     {"RINGSEC.DAT:1: message file \"TEXT\\CALLPEST.CID\" of code \"PEST\" is missing: the "
      "summary notes (File Not Found!)"}},
    {"LockWithBlankCodeWithoutCallCidIsANote",
     [](TryOut& t, ConfigRecord&) { lockout(t, "     416\r\n"); },
     0,
     {"RINGSEC.DAT:1: note: lock with a blank code: its message file \"TEXT\\CALL.CID\" is "
      "missing, so the built-in refusal is shown"}},
    {"NoLockoutList",
     [](TryOut& t, ConfigRecord&) { std::filesystem::remove(t.path("RINGSEC.DAT")); },
     1,
     {"RINGSEC.DAT: not found: no number is ever warned about or locked out"}},
    {"UnreadableLockoutList",
     [](TryOut& t, ConfigRecord&) {
       std::filesystem::remove(t.path("RINGSEC.DAT"));
       std::filesystem::create_directory(t.path("RINGSEC.DAT"));
     },
     1,
     {"RINGSEC.DAT: cannot be read (no right to open it, or not a regular file): every call is "
      "turned away"}},
    {"ComPortMissing",
     [](TryOut& t, ConfigRecord& r) {
       r.modem_port = 2;
       std::filesystem::create_symlink(t.path("no-modem"), t.path("dosdevices/com2"));
     },
     1,
     {"RINGSEC.CFG: COM2 is",
      "/no-modem\"): missing: No such file or directory: every call ends "
      "at start-up with NO FOSSIL DRIVER INSTALLED!"}},
    {"EmptySearchStrings",
     [](TryOut&, ConfigRecord& r) {
       r.call_block_string[0] = '\0';
       r.out_of_area_string[0] = '\0';
       r.long_distance_string[0] = '\0';
       r.name_string[0] = '\0';
     },
     1,
     {"RINGSEC.CFG: the call-block string is empty: it occurs in every report, so every call is "
      "blocked",
      "RINGSEC.CFG: the out-of-area string is empty: every call that is not blocked is out of area",
      "RINGSEC.CFG: the long-distance string is empty: every call is marked long distance",
      "RINGSEC.CFG: the name string is empty: the phone owner is the report up to its first byte "
      "255"}},
    {"EmptyTimeTemplate",
     [](TryOut&, ConfigRecord& r) { r.time_template[0] = '\0'; },
     1,
     {"RINGSEC.CFG: the time template is empty: it matches every report at once, the clock is "
      "never set"}},
    {"BadTimeCode",
     [](TryOut&, ConfigRecord& r) { std::strcpy(r.time_template, "T @1@2@3@9"); },
     1,
     {"holds an \"@\" not followed by 1 to 4"}},
    {"TemplateWithoutMinute",
     [](TryOut&, ConfigRecord& r) { std::strcpy(r.time_template, "T @1@2@3"); },
     0,
     {"RINGSEC.CFG: note: the time template lacks one of @1 to @4: the clock is never set"}},
    {"UserPhoneFields",
     [](TryOut& t, ConfigRecord&) {
       t.write_file("USERS/USERS.BBS", user_record("GOOD", "G", "613-555-0123", "") +
                                           user_record("NODASH", "N", "6135550123", "") +
                                           user_record("PAREN", "P", "", "(613)555-0123"));
     },
     1,
     {"\"USERS\\USERS.BBS\" record 1 (\"NODASH\"): phone field \"6135550123\" can never equal a "
      "caller number",
      "\"USERS\\USERS.BBS\" record 2 (\"PAREN\"): phone field \"(613)555-0123\""}},
    {"CorruptPhoneLength",
     [](TryOut& t, ConfigRecord&) {
       std::string bad = user_record("BAD", "B", "613-555-0123", "");
       bad[387] = 16;  // the first phone field
       t.write_file("USERS/USERS.BBS", user_record("OK", "O", "", "") + bad);
     },
     1,
     {"record 1 (\"BAD\"): phone length byte 16 is above the limit 15"}},
    {"NoUserFile",
     [](TryOut& t, ConfigRecord&) { std::filesystem::remove(t.path("USERS/USERS.BBS")); },
     1,
     {"\"USERS\\USERS.BBS\": not found: every caller is taken as new"}},
};

TEST_P(Check, ListsEachFindingWithItsLine) {
  const CheckCase& c = GetParam();
  clean_installation(*this, record_);
  if (c.prepare) c.prepare(*this, record_);
  install();
  auto before = snapshot();
  Result r = run_try({"--check"});
  EXPECT_EQ(r.code, c.code) << r.out;
  for (const std::string& f : c.findings) {
    EXPECT_NE(r.out.find(f), std::string::npos) << "missing: " << f << "\n" << r.out;
  }
  EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Findings, Check, ::testing::ValuesIn(CHECK_CASES), case_name<CheckCase>);

// Shadowing in a list full of it: every entry the check names as never
// applying, with the earlier entry it names, is the one a comparison with
// every earlier entry finds.
TEST_F(TryOut, ShadowingIsTheFirstEarlierEntryThatCoversAnEntry) {
  std::mt19937 random(15);
  const std::string number = "613-555-0123";
  std::vector<std::string> patterns;
  std::string list;
  for (int k = 0; k < 400; ++k) {
    std::size_t length = std::vector<std::size_t>{3, 7, 12}[random() % 3];
    std::string p = number.substr(0, length);
    for (char& c : p) {
      if (c == '-') continue;
      unsigned roll = random() % 10;
      if (roll < 3)
        c = '?';
      else if (roll < 5)
        c = c == '0' ? '1' : '0';
    }
    patterns.push_back(p);
    list += "    !" + p + "\r\n";
  }
  auto covers = [](const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < 12; ++i) {
      char x = i < a.size() ? a[i] : '?';
      char y = i < b.size() ? b[i] : '?';
      if (x != '?' && x != y) return false;
    }
    return true;
  };
  std::string expected;
  for (std::size_t n = 0; n < patterns.size(); ++n) {
    for (std::size_t m = 0; m < n; ++m) {
      if (!covers(patterns[m], patterns[n])) continue;
      expected += std::to_string(n + 1) + "<" + std::to_string(m + 1) + " ";
      break;
    }
  }
  write_file("RINGSEC.DAT", list);
  install();
  Result r = run_try({"--check"});
  std::string found;
  std::istringstream lines(r.out);
  const std::string prefix = "RINGSEC.DAT:";
  const std::string shadowed = ": never applies: RINGSEC.DAT:";
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find(shadowed);
    if (line.rfind(prefix, 0) != 0 || at == std::string::npos) continue;
    std::string earlier = line.substr(at + shadowed.size());
    found += line.substr(prefix.size(), at - prefix.size()) + "<" +
             earlier.substr(0, earlier.find(' ')) + " ";
  }
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace ringsec
