// ringsec-capture --refuse: for each kind of call and each fault, the exit
// code mgetty reads and the exact bytes of the phone log, the BBS log and
// the mailbox; ringsec on a report the capture turned away; the options.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "capture/capture_main.h"
#include "screening/refusal.h"
#include "tests/support/installation.h"
#include "tryout/dry_run_platform.h"
#include "tryout/report_text.h"
#include "tryout/try_main.h"

namespace ringsec {
namespace {

// An earlier call, screened and annotated, in both logs (type 0).
const std::string PHONE_BEFORE =
    "TIME: 12-22 10:29\xFF"
    "CALLER NAME: JOHN DOE\xFF"
    "6135550123\xDB"
    "613-555-0123 JOHN DOE  *NEW*\r\n";
const std::string BBS_BEFORE = "\r\n12/22 10:29 613-555-0123 JOHN DOE  *NEW*";
const std::string LIST =
    "BAD  613-555-0199 the usual prankster\r\n"
    "WARN!613-555-0177\r\n"
    "GONE 613-555-0188 his message file is gone\r\n";
const std::string MAILBOX = std::string("\xFA\xCE\x07", 3) + std::string(201, '\0');

// The reports the capture writes for these calls, with the installation's
// ZyXel strings.
const std::string PRANKSTER =
    "TIME: 12-22 10:30\xFF"
    "CALLER NAME: PRANKSTER\xFF"
    "6135550199";
const std::string WARNED =
    "TIME: 12-22 10:30\xFF"
    "CALLER NAME: WATCHED\xFF"
    "6135550177";
const std::string GHOST =
    "TIME: 12-22 10:30\xFF"
    "CALLER NAME: GHOST\xFF"
    "6135550188";
const std::string BLOCKED = "TIME: 12-22 10:30\xFFNUMBER: PRIVACY";
const std::string UNAVAILABLE = "TIME: 12-22 10:30\xFFNUMBER: OUT-OF-AREA";
const std::string FAR =
    "TIME: 12-22 10:30\xFF"
    "CALLER NAME: JANE ROE\xFF"
    "CALLER NUMBER: 1\xFF"
    "14165550123";
const std::string UNKNOWN =
    "TIME: 12-22 10:30\xFF"
    "CALLER NAME: JANE ROE\xFF"
    "6135550123";

const std::vector<std::string> PRANKSTER_CALL = {"ttyS0", "6135550199", "PRANKSTER", "1", ""};
const std::vector<std::string> BLOCKED_CALL = {"ttyS0", "P", "none", "1", ""};

class Refusal : public testing::Installation {
 public:
  void SetUp() override {
    Installation::SetUp();
    lay_out();
  }

  // The installation afresh: its configuration, lockout list, logs and
  // mailbox.
  void lay_out() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove_all(entry.path());
    }
    write_config(local_config());
    write_file("RINGSEC.DAT", LIST);
    write_file("TEXT/CALLBAD.CID", "You are not welcome here.\r\n");
    write_file("PHONE.LOG", PHONE_BEFORE);
    write_file("BBS.LOG", BBS_BEFORE);
    write_file("dosdevices/int65", MAILBOX);
  }

  struct Ran {
    int code;
    std::string said;  // standard error
  };
  // One run of the program as mgetty starts it, in a child, so that a
  // file-size limit (none when 0) holds for it alone.
  Ran capture(const std::vector<std::string>& args, rlim_t size_limit = 0,
              const std::string& message = "") {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      if (size_limit != 0) {
        rlimit limit{size_limit, size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::istringstream in(message);
      std::ostringstream out, err;
      capture::CaptureContext context{"1222", "1030", {3, 4, 5, 6}, &in, &out,
                                      &err,   {},     {},           {},  {}};
      std::vector<std::string> full = {"--dir", dir_};
      full.insert(full.end(), args.begin(), args.end());
      int code = capture::capture_main(full, context);
      std::string said = err.str();
      bool sent =
          ::write(pipe_fds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
      _exit(sent ? code : 99);
    }
    ::close(pipe_fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return Ran{WEXITSTATUS(status), said};
  }

  // Held by the test until release(), as another program would hold it.
  void hold(const std::string& name) {
    held_ = ::open(path(name).c_str(), O_RDONLY);
    ASSERT_EQ(flock(held_, LOCK_EX), 0);
  }
  void release() {
    if (held_ >= 0) ::close(held_);
    held_ = -1;
  }
  void TearDown() override {
    release();
    Installation::TearDown();
  }

 private:
  int held_ = -1;
};

// What the files hold after the run.
struct Records {
  std::string phone_log;
  std::string bbs_log;
  std::string mailbox;
};

Records answered(const std::string& report) {
  return {PHONE_BEFORE + report + "\r\n", BBS_BEFORE, MAILBOX};
}

Records refused(const std::string& report, const std::string& summary,
                const std::string& phone_before = PHONE_BEFORE,
                const std::string& bbs_before = BBS_BEFORE) {
  std::string mailbox = MAILBOX;
  mailbox.replace(3, summary.size() + 1, summary + '\0');
  return {phone_before + report + "\xDB" + summary.substr(12) + "\r\n",
          bbs_before + "\r\n" + summary, mailbox};
}

const std::string LOCKED_SUMMARY =
    "12/22 10:30 613-555-0199 PRANKSTER  *LOCK* \"BAD\" *NOT ANSWERED*";

// The phone log with a long earlier line: room for the BBS log to be the
// smaller file under a file-size limit.
const std::string LONG_PHONE_BEFORE = std::string(300, 'x') + "\r\n" + PHONE_BEFORE;
const std::string LONG_BBS_BEFORE = BBS_BEFORE + std::string(400, ' ');

struct Row {
  const char* name;
  std::vector<std::string> args;  // the option, then mgetty's arguments
  std::function<void(Refusal&)> prepare;
  int code;
  Records records;
  const char* said;  // in what was said, or nothing said at all
  rlim_t size_limit = 0;
};

TEST_F(Refusal, EachCallAndEachFaultIsAnsweredOrRefusedWithItsRecords) {
  auto call = [](const char* option, std::vector<std::string> fields) {
    fields.insert(fields.begin(), option);
    return fields;
  };
  auto nothing = [](Refusal&) {};
  const Row rows[] = {
      {"lock", call("--refuse=locked", PRANKSTER_CALL), nothing, 1,
       refused(PRANKSTER, LOCKED_SUMMARY), ""},
      {"lock_with_both", call("--refuse=locked,blocked", PRANKSTER_CALL), nothing, 1,
       refused(PRANKSTER, LOCKED_SUMMARY), ""},
      {"lock_without_its_message_file",
       call("--refuse=locked", {"ttyS0", "6135550188", "GHOST", "1", ""}), nothing, 1,
       refused(GHOST,
               "12/22 10:30 613-555-0188 GHOST  *LOCK* \"GONE\" (File Not Found!) *NOT ANSWERED*"),
       ""},
      {"lock_not_asked_for", call("--refuse=blocked", PRANKSTER_CALL), nothing, 0,
       answered(PRANKSTER), ""},
      {"warning", call("--refuse=locked,blocked", {"ttyS0", "6135550177", "WATCHED", "1", ""}),
       nothing, 0, answered(WARNED), ""},
      {"blocked", call("--refuse=blocked", BLOCKED_CALL), nothing, 1,
       refused(BLOCKED, "12/22 10:30 *CALL-BLOCK* *NOT ANSWERED*"), ""},
      {"blocked_not_asked_for", call("--refuse=locked", BLOCKED_CALL), nothing, 0,
       answered(BLOCKED), ""},
      {"out_of_area", call("--refuse=locked,blocked", {"ttyS0", "O", "none", "1", ""}), nothing, 0,
       answered(UNAVAILABLE), ""},
      {"long_distance",
       call("--refuse=locked,blocked", {"ttyS0", "14165550123", "JANE ROE", "1", ""}), nothing, 0,
       answered(FAR), ""},
      {"no_entry", call("--refuse=locked,blocked", {"ttyS0", "6135550123", "JANE ROE", "1", ""}),
       nothing, 0, answered(UNKNOWN), ""},
      // Faults: answered, said, and ringsec screens the call as without
      // the option; but a call whose report is not captured rings out,
      // since ringsec could take an earlier report for it.
      {"no_configuration",
       call("--refuse=locked", PRANKSTER_CALL),
       [](Refusal& r) { std::filesystem::remove(r.path("RINGSEC.CFG")); },
       1,
       {PHONE_BEFORE, BBS_BEFORE, MAILBOX},
       "RINGSEC.CFG: not found; no report captured"},
      {"list_held", call("--refuse=locked", PRANKSTER_CALL),
       [](Refusal& r) { r.hold("RINGSEC.DAT"); }, 0, answered(PRANKSTER),
       "Couldn't find RINGSEC.DAT! [held locked by another program]; the call is answered, and "
       "ringsec screens it"},
      {"list_unreadable", call("--refuse=locked", PRANKSTER_CALL),
       [](Refusal& r) {
         std::filesystem::remove(r.path("RINGSEC.DAT"));
         r.make_dir("RINGSEC.DAT");
       },
       0, answered(PRANKSTER), "Couldn't find RINGSEC.DAT! [no right to open it"},
      {"template_fault", call("--refuse=locked", PRANKSTER_CALL),
       [](Refusal& r) {
         ConfigRecord record = r.local_config();
         std::strcpy(record.time_template, "TIME: @1-@2 @3:@5");
         r.write_config(record);
       },
       0,
       answered("TIME: 12-22 10:@5\xFF"
                "CALLER NAME: PRANKSTER\xFF"
                "6135550199"),
       "the time template holds a bad @ code or is not in the report; the call is answered"},
      {"bbs_log_held", call("--refuse=locked", PRANKSTER_CALL),
       [](Refusal& r) { r.hold("BBS.LOG"); }, 0, answered(PRANKSTER),
       "BBS.LOG: held locked by another program; the call is answered, and ringsec screens it"},
      // A full disk, as the file-size limit cuts the write short.
      {"bbs_log_cannot_grow",
       call("--refuse=locked", PRANKSTER_CALL),
       [](Refusal& r) { r.write_file("BBS.LOG", LONG_BBS_BEFORE); },
       0,
       {PHONE_BEFORE + PRANKSTER + "\r\n", LONG_BBS_BEFORE, MAILBOX},
       "Couldn't write 1st LOG File! (BBS.LOG: File too large); the call is answered",
       LONG_BBS_BEFORE.size()},
      {"phone_log_cannot_take_the_annotation",
       call("--refuse=locked", PRANKSTER_CALL),
       [](Refusal& r) { r.write_file("PHONE.LOG", LONG_PHONE_BEFORE); },
       1,
       {LONG_PHONE_BEFORE + PRANKSTER + "\xDB\n", BBS_BEFORE + "\r\n" + LOCKED_SUMMARY,
        refused(PRANKSTER, LOCKED_SUMMARY).mailbox},
       "Couldn't write 2nd LOG File! (PHONE.LOG: File too large); the call is not answered",
       LONG_PHONE_BEFORE.size() + PRANKSTER.size() + 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lay_out();
    row.prepare(*this);
    Ran ran = capture(row.args, row.size_limit);
    release();
    EXPECT_EQ(ran.code, row.code);
    EXPECT_EQ(read_file("PHONE.LOG"), row.records.phone_log);
    EXPECT_EQ(read_file("BBS.LOG"), row.records.bbs_log);
    EXPECT_EQ(read_file("dosdevices/int65"), row.records.mailbox);
    if (*row.said == '\0') {
      EXPECT_EQ(ran.said, "");
    } else {
      EXPECT_NE(ran.said.find(row.said), std::string::npos) << ran.said;
    }
  }
}

// The BBS log's other types end each record with a line end; the record
// is still one, with one line end before it.
TEST_F(Refusal, ARefusedCallIsOneRecordOfTheBbsLogOfEachType) {
  ConfigRecord record = local_config();
  record.bbs_type = 1;
  write_config(record);
  write_file("BBS.LOG", "\r\nearlier\r\n");
  EXPECT_EQ(capture({"--refuse=locked", "ttyS0", "6135550199", "PRANKSTER", "1", ""}).code, 1);
  EXPECT_EQ(read_file("BBS.LOG"), "\r\nearlier\r\n\r\n" + LOCKED_SUMMARY + "\r\n");
}

// The modem's own message, read from standard input, is screened alike.
TEST_F(Refusal, TheModemsMessageIsRefusedAlike) {
  Ran ran = capture({"--refuse=locked", "--lines"}, 0,
                    "RING\r\n\r\nTIME: 12-22 10:30\r\nCALLER NAME: PRANKSTER\r\n"
                    "6135550199\r\n\r\nRING\r\n");
  EXPECT_EQ(ran.code, 1) << ran.said;
  EXPECT_EQ(read_file("PHONE.LOG"), refused(PRANKSTER, LOCKED_SUMMARY).phone_log);
  EXPECT_EQ(read_file("BBS.LOG"), refused(PRANKSTER, LOCKED_SUMMARY).bbs_log);
}

// Started anyway on the report the capture turned away, ringsec takes it
// for one already screened, as on every annotated report.
TEST_F(Refusal, RingsecRefusesTheReportAsAlreadyProcessed) {
  ASSERT_EQ(capture({"--refuse=locked", "ttyS0", "6135550199", "PRANKSTER", "1", ""}).code, 1);
  std::string phone_log = read_file("PHONE.LOG");
  EXPECT_EQ(run_call(), 1);
  EXPECT_NE(machine().console_bytes().find("Last Caller info not saved in logs!"),
            std::string::npos);
  EXPECT_EQ(read_file("PHONE.LOG"), phone_log);
}

TEST_F(Refusal, OptionsComeFirstAndABadListStillCapturesTheReport) {
  // After the first field everything is mgetty's: a name that reads like
  // an option is the caller's name.
  Ran ran = capture({"--refuse=locked", "ttyS0", "6135550123", "--refuse=blocked", "1", ""});
  EXPECT_EQ(ran.code, 0);
  EXPECT_EQ(read_file("PHONE.LOG"), PHONE_BEFORE +
                                        "TIME: 12-22 10:30\xFF"
                                        "CALLER NAME: --refuse=blocked\xFF"
                                        "6135550123\r\n");
  write_file("PHONE.LOG", PHONE_BEFORE);
  ran = capture({"ttyS0", "P", "--dir=/nowhere", "1", ""});
  EXPECT_EQ(ran.code, 0);
  EXPECT_EQ(read_file("PHONE.LOG"), PHONE_BEFORE +
                                        "TIME: 12-22 10:30\xFF"
                                        "CALLER NAME: --dir=/nowhere\xFF"
                                        "NUMBER: PRIVACY\r\n");

  for (const char* bad : {"--refuse=", "--refuse=lock", "--refuse=locked,", "--refuse=LOCKED"}) {
    SCOPED_TRACE(bad);
    write_file("PHONE.LOG", PHONE_BEFORE);
    ran = capture({bad, "ttyS0", "6135550199", "PRANKSTER", "1", ""});
    EXPECT_EQ(ran.code, 0);
    EXPECT_NE(ran.said.find("every call is answered"), std::string::npos) << ran.said;
    EXPECT_EQ(read_file("PHONE.LOG"), PHONE_BEFORE + PRANKSTER + "\r\n");
  }
}

// ringsec-try --refuse on the report the capture appended says what the
// capture with the same list decides: the answer, and the summary of the
// records of a call it turns away.
TEST_F(Refusal, TheTryTellsWhatTheCaptureDecides) {
  struct Case {
    std::vector<std::string> fields;
    const char* list;
  };
  const Case cases[] = {
      {PRANKSTER_CALL, "locked"},
      {PRANKSTER_CALL, "blocked"},
      {BLOCKED_CALL, "locked,blocked"},
      {BLOCKED_CALL, "locked"},
      {{"ttyS0", "6135550177", "WATCHED", "1", ""}, "locked,blocked"},
      {{"ttyS0", "O", "none", "1", ""}, "locked,blocked"},
      {{"ttyS0", "6135550123", "JANE ROE", "1", ""}, "locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields[1] + std::string(" ") + c.list);
    lay_out();
    ASSERT_EQ(capture(c.fields).code, 0);
    tryout::DryRunPlatform dry(dir_);
    std::ostringstream out, err;
    tryout::try_main({std::string("--refuse=") + c.list}, dry, out, err);
    platform::install(machine_.get());
    std::string told = out.str();

    lay_out();
    std::vector<std::string> args = c.fields;
    args.insert(args.begin(), std::string("--refuse=") + c.list);
    int code = capture(args).code;
    EXPECT_NE(told.find(code == 1 ? "would not answer the call" : "would answer the call"),
              std::string::npos)
        << told;
    std::size_t at = told.find("\nrefused summary: ");
    EXPECT_EQ(at != std::string::npos, code == 1) << told;
    if (code == 1 && at != std::string::npos) {
      std::string summary = told.substr(at + 18, told.find('\n', at + 1) - at - 18);
      EXPECT_EQ(BBS_BEFORE + "\r\n" + *tryout::unescape_bytes(summary), read_file("BBS.LOG"));
    }
  }
}

// An end of the call that none of the first stages makes is a fault: it
// never turns a call away, whatever the list, and the sysop hears why.
TEST(RefusalDecision, AnEndNoStageExplainsIsAnsweredAsAFault) {
  ReportScreening screening;
  screening.verdict = ReportVerdict::OtherEnd;
  screening.end = CallEnded::hang_up("the screening stopped");
  RefusalDecision decision = decide_refusal(RefuseList{true, true}, screening);
  EXPECT_FALSE(decision.refuse);
  EXPECT_TRUE(decision.fault);
  EXPECT_EQ(decision.reason, "the screening stopped");
}

TEST(RefuseList, ReadsLockedAndBlocked) {
  struct Case {
    const char* text;
    bool valid, locked, blocked;
  };
  for (const Case& c :
       {Case{"locked", true, true, false}, Case{"blocked", true, false, true},
        Case{"locked,blocked", true, true, true}, Case{"blocked,locked", true, true, true},
        Case{"", false, false, false}, Case{"locked,", false, false, false},
        Case{",locked", false, false, false}, Case{"locked blocked", false, false, false}}) {
    SCOPED_TRACE(c.text);
    std::optional<RefuseList> list = parse_refuse_list(c.text);
    ASSERT_EQ(list.has_value(), c.valid);
    if (!list) continue;
    EXPECT_EQ(list->locked, c.locked);
    EXPECT_EQ(list->blocked, c.blocked);
  }
}

}  // namespace
}  // namespace ringsec
