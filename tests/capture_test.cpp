// ringsec-capture: the report it writes for each modem preset, read back by
// ringsec's own reader and stages; what it removes from outside bytes; the
// message it reads in lines mode; and the locked append to the phone log.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "callerid/report_line.h"
#include "capture/capture_main.h"
#include "capture/phone_log_append.h"
#include "capture/report_message.h"
#include "config/modem_presets.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

using capture::BuiltReport;
using capture::CallFields;
using capture::CallTime;

const CallTime CLOCK_NOW{3, 4, 5, 6};

ConfigRecord with_preset(ConfigRecord record, const ModemPreset& preset) {
  std::strcpy(record.time_template, preset.time_template);
  std::strcpy(record.name_string, preset.name_string);
  std::strcpy(record.long_distance_string, preset.long_distance_string);
  std::strcpy(record.out_of_area_string, preset.out_of_area_string);
  std::strcpy(record.call_block_string, preset.call_block_string);
  return record;
}

class Capture : public testing::Installation {
 public:
  // One run of the program as mgetty starts it; what it said on stderr.
  std::string capture(const std::vector<std::string>& fields,
                      std::optional<std::string> date = "1222",
                      std::optional<std::string> time = "1030", const std::string& message = "") {
    std::vector<std::string> args = {"--dir", dir_};
    args.insert(args.end(), fields.begin(), fields.end());
    std::istringstream in(message);
    std::ostringstream out, err;
    logged.clear();
    capture::CaptureContext context{date,
                                    time,
                                    CLOCK_NOW,
                                    &in,
                                    &out,
                                    &err,
                                    [this](const std::string& m) { logged.push_back(m); },
                                    [this] { return message_ran_out; },
                                    {},
                                    {}};
    EXPECT_EQ(capture::capture_main(args, context), expected_exit);
    return err.str();
  }
  // What each capture() must exit with: a call whose report is lost rings
  // out.
  int expected_exit = capture::CAPTURE_ANSWER;
  std::vector<std::string> logged;
  bool message_ran_out = false;  // what the input says of its time limit
};

// --- every preset, every kind of call: written, then screened by ringsec

struct PresetCall {
  const char* number;
  const char* name;
  const char* report[4];   // per preset, in the order of their keys
  const char* summary[4];  // the BBS log record ringsec writes for it
};

const char* const NO_ENTER = " *NEW* *NO ENTER*";

const PresetCall PRESET_CALLS[] = {
    {"6135550123",
     "JOHN DOE",
     {"TIME: 12-22 10:30\xFF"
      "CALLER NAME: JOHN DOE\xFF"
      "6135550123",
      "DATE = 1222\xFFTIME = 1030\xFFNAME = JOHN DOE\xFF"
      "6135550123",
      "DATE = 1222\xFFTIME = 1030\xFFNAME = JOHN DOE\xFF"
      "6135550123",
      "12/22 10:30\xFFJOHN DOE\xFF"
      "6135550123"},
     {"12/22 10:30 613-555-0123 JOHN DOE ", "12/22 10:30 613-555-0123 JOHN DOE ",
      "12/22 10:30 613-555-0123 JOHN DOE ", "12/22 10:30 613-555-0123 JOHN DOE "}},
    {"P",
     "",
     {"TIME: 12-22 10:30\xFFNUMBER: PRIVACY", "DATE = 1222\xFFTIME = 1030\xFFNMBR = P",
      "DATE = 1222\xFFTIME = 1030\xFFNMBR = P", "12/22 10:30\xFF\xFFP"},
     {"12/22 10:30 *CALL-BLOCK*", "12/22 10:30 *CALL-BLOCK*", "12/22 10:30 *CALL-BLOCK*",
      "12/22 10:30 *CALL-BLOCK*"}},
    {"O",
     "",
     {"TIME: 12-22 10:30\xFFNUMBER: OUT-OF-AREA", "DATE = 1222\xFFTIME = 1030\xFFNMBR = O",
      "DATE = 1222\xFFTIME = 1030\xFFNMBR = O", "12/22 10:30\xFF\xFFO"},
     {"12/22 10:30 OUT-OF-AREA! UNKNOWN *NO ENTER*", "12/22 10:30 OUT-OF-AREA! UNKNOWN *NO ENTER*",
      "12/22 10:30 OUT-OF-AREA! UNKNOWN *NO ENTER*",
      "12/22 10:30 OUT-OF-AREA! UNKNOWN *NO ENTER*"}},
    {"14165550123",
     "JANE ROE",
     {"TIME: 12-22 10:30\xFF"
      "CALLER NAME: JANE ROE\xFF"
      "CALLER NUMBER: 1\xFF"
      "14165550123",
      "DATE = 1222\xFFTIME = 1030\xFFNAME = JANE ROE\xFFMESG = 1\xFF"
      "14165550123",
      "DATE = 1222\xFFTIME = 1030\xFFNAME = JANE ROE\xFFNMBR = 1\xFF"
      "14165550123",
      "12/22 10:30\xFFJANE ROE\xFF\xFFL\xFF"
      "14165550123"},
     {"12/22 10:30 416-555-0123 *LONG-D* JANE ROE ", "12/22 10:30 416-555-0123 *LONG-D* JANE ROE ",
      "12/22 10:30 416-555-0123 *LONG-D* JANE ROE ",
      "12/22 10:30 416-555-0123 *LONG-D* JANE ROE "}},
};

TEST_F(Capture, EveryPresetsReportReadsBackAsTheCallItWasWrittenFor) {
  for (std::size_t p = 0; p < MODEM_PRESET_COUNT; ++p) {
    for (const PresetCall& call : PRESET_CALLS) {
      SCOPED_TRACE(std::string(MODEM_PRESETS[p].device) + ", number " + call.number);
      restart_machine();
      write_config(with_preset(local_config(), MODEM_PRESETS[p]));
      write_file("BBS.LOG", "");
      write_file("PHONE.LOG", "earlier\r\n");
      EXPECT_EQ(capture({"ttyS0", call.number, call.name, "2", ""}), "");
      EXPECT_EQ(read_file("PHONE.LOG"), std::string("earlier\r\n") + call.report[p] + "\r\n");

      EXPECT_EQ(run_call(), 1);  // nobody presses ENTER
      bool blocked = std::strstr(call.summary[p], "CALL-BLOCK") != nullptr;
      bool out_of_area = std::strstr(call.summary[p], "OUT-OF-AREA") != nullptr;
      std::string summary = call.summary[p];
      if (!blocked && !out_of_area) summary += NO_ENTER;
      EXPECT_EQ(read_file("BBS.LOG"), "\r\n" + summary);
      EXPECT_EQ(read_file("PHONE.LOG"),
                std::string("earlier\r\n") + call.report[p] + "\xDB" + summary.substr(12) + "\r\n");
    }
  }
}

// --- what the answering program hands over

TEST(CaptureFields, OutsideBytesThatWouldBreakOrMarkTheLineAreRemoved) {
  EXPECT_EQ(capture::without_unsafe_bytes("A\x01\tB\r\n\x7F\xFF\xDB"
                                          "C\xB0\xFE"),
            "ABC\xB0\xFE");
  ConfigRecord config = with_preset(ConfigRecord{}, MODEM_PRESETS[2]);
  BuiltReport report =
      capture::build_fields_report(config,
                                   CallFields{"613\x01"
                                              "555\xFF\xDB"
                                              "0123",
                                              "JO\xDBHN\xFF\r\nDOE", "1222", "1030"},
                                   CLOCK_NOW);
  EXPECT_EQ(report.line,
            "DATE = 1222\xFFTIME = 1030\xFFNAME = JOHNDOE\xFF"
            "6135550123");
}

TEST(CaptureFields, ANameNeverChangesHowTheCallIsScreened) {
  // A name that carries a search string would make a known caller out of
  // area (past the lockout list), blocked or long distance.
  ConfigRecord config = with_preset(ConfigRecord{}, MODEM_PRESETS[0]);
  for (const char* name : {"NUMBER: OUT-OF-AREA", "X NUMBER: PRIVACY", "CALLER NUMBER: 1"}) {
    SCOPED_TRACE(name);
    BuiltReport report = capture::build_fields_report(
        config, CallFields{"5550123", name, "1222", "1030"}, CLOCK_NOW);
    EXPECT_EQ(report.line,
              "TIME: 12-22 10:30\xFF"
              "5550123");
    EXPECT_TRUE(report.name_left_out);
  }
  // With the CID Box, a name is what lies between the first two line breaks.
  config = with_preset(ConfigRecord{}, MODEM_PRESETS[3]);
  BuiltReport report = capture::build_fields_report(
      config, CallFields{"5550123", "PRIVATE NAME", "1222", "1030"}, CLOCK_NOW);
  EXPECT_EQ(report.line,
            "12/22 10:30\xFFPRIVATE NAME\xFF"
            "5550123");
  EXPECT_FALSE(report.name_left_out);
}

TEST_F(Capture, ALongNameIsShortenedSoTheLineStaysOneReport) {
  write_config(with_preset(local_config(), MODEM_PRESETS[0]));
  write_file("PHONE.LOG", "");
  std::string name(200, 'N');
  capture({"ttyS0", "6135550123", name, "2", ""});
  std::string log = read_file("PHONE.LOG");
  ASSERT_EQ(log.size(), capture::REPORT_MAX + 2);
  std::string line = log.substr(0, capture::REPORT_MAX);
  EXPECT_EQ(line,
            "TIME: 12-22 10:30\xFF"
            "CALLER NAME: " +
                std::string(84, 'N') +
                "\xFF"
                "6135550123");

  platform::OpenResult opened = platform::open_host_file(
      path("PHONE.LOG"), platform::OpenMode::UpdateText, platform::Sharing::DenyNone);
  ASSERT_TRUE(opened);
  ReportTail tail = read_report_tail(*opened.file);
  EXPECT_EQ(std::string(tail.line), line);
  EXPECT_FALSE(tail.annotated);
}

TEST(CaptureFields, CallTimeComesFromTheModemOrElseTheClock) {
  ConfigRecord config = with_preset(ConfigRecord{}, MODEM_PRESETS[0]);
  struct Case {
    std::optional<std::string> date, time;
    const char* stamp;
  };
  for (const Case& c :
       {Case{"0102", "0304", "TIME: 01-02 03:04"}, Case{std::nullopt, "0304", "TIME: 03-04 05:06"},
        Case{"12x2", "1030", "TIME: 03-04 05:06"}, Case{"1222", "103", "TIME: 03-04 05:06"},
        // No moment of a calendar: the clock's, date and time alike.
        Case{"0000", "1030", "TIME: 03-04 05:06"}, Case{"9999", "1030", "TIME: 03-04 05:06"},
        Case{"1332", "1030", "TIME: 03-04 05:06"}, Case{"0230", "1030", "TIME: 03-04 05:06"},
        Case{"0431", "1030", "TIME: 03-04 05:06"}, Case{"1222", "2400", "TIME: 03-04 05:06"},
        Case{"1222", "1060", "TIME: 03-04 05:06"}, Case{"1222", "9999", "TIME: 03-04 05:06"},
        Case{"12221", "1030", "TIME: 03-04 05:06"}, Case{"+122", "1030", "TIME: 03-04 05:06"},
        // The year is not sent: 29 February is a day.
        Case{"0229", "0000", "TIME: 02-29 00:00"}, Case{"1231", "2359", "TIME: 12-31 23:59"}}) {
    BuiltReport report =
        capture::build_fields_report(config, CallFields{"5550123", "", c.date, c.time}, CLOCK_NOW);
    EXPECT_EQ(report.line, std::string(c.stamp) +
                               "\xFF"
                               "5550123");
  }
  EXPECT_EQ(capture::fill_time_template("@1@2@3@4 @5 @", CallTime{1, 2, 3, 4}), "01020304 @5 @");
}

TEST(CaptureFields, NumbersWithoutDigitsAreBlockedOrUnavailable) {
  using capture::NumberKind;
  struct Case {
    const char* number;
    NumberKind kind;
  };
  for (const Case& c :
       {Case{"P", NumberKind::Blocked}, Case{"PRIVATE", NumberKind::Blocked},
        Case{" p ", NumberKind::Blocked}, Case{"O", NumberKind::Unavailable},
        Case{"OUT-OF-AREA", NumberKind::Unavailable}, Case{"none", NumberKind::Unavailable},
        Case{"", NumberKind::Unavailable}, Case{"+1 613 555-0123", NumberKind::Number}}) {
    EXPECT_EQ(capture::number_kind(c.number), c.kind) << c.number;
  }
}

// --- lines mode

// The messages that the modems of the four presets send, in the orders
// they send them; "{N}" is the number, "{A}" the name.
struct ModemMessage {
  const char* modem;
  std::vector<std::string> lines;
};
const ModemMessage MODEM_MESSAGES[] = {
    {"ZyXel", {"TIME: 12-22 10:30", "CALLER NUMBER: {N}", "CALLER NAME: {A}"}},
    {"ZyXel, name first", {"TIME: 12-22 10:30", "CALLER NAME: {A}", "CALLER NUMBER: {N}"}},
    {"Supra", {"DATE = 1222", "TIME = 1030", "NMBR = {N}", "NAME = {A}"}},
    {"USRobotics, name first", {"DATE = 1222", "TIME = 1030", "NAME = {A}", "NMBR = {N}"}},
    {"with a data field",
     {"MESG = 030132", "DATE = 1222", "TIME = 1030", "NMBR = {N}", "NAME = {A}"}},
    // A software modem on a common AT interpreter: no blanks around "=",
    // an empty line after each field, and fields of its own after them.
    {"software modem",
     {"DATE=1222", "", "TIME=1030", "", "NAME={A}", "", "NMBR={N}", "", "ANID=<NONE>", "",
      "USER=iaxmodem", "", "PASS=SECRET", "", "CDID=<NONE>", "", "NDID=6135550100", ""}},
};

std::string filled(std::string line, const std::string& number, const std::string& name) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{N}", number}, {"{A}", name}}) {
    std::size_t at = line.find(key);
    if (at != std::string::npos) line.replace(at, key.size(), value);
  }
  return line;
}

// Read as fields, in whatever order they came and with each line end, a
// message gives the very report that the same call handed over by mgetty
// gives, in the shape of each preset's configuration: the number last,
// where ringsec reads it (every preset's such report reads back as its
// call above). Unknown fields, a password among them, are passed over.
TEST(CaptureLines, AMessageReadAsFieldsGivesTheReportOfTheSameCallFromMgetty) {
  struct Call {
    const char* number;  // as the modems send it
    const char* name;
    const char* mgetty_number;  // as mgetty hands it over
  };
  const Call calls[] = {{"6135550123", "JOHN DOE", "6135550123"},
                        {"14165550123", "JANE ROE", "14165550123"},
                        {"O", "O", "O"},
                        {"P", "P", "P"}};
  for (const ModemMessage& modem : MODEM_MESSAGES) {
    for (const Call& call : calls) {
      for (const char* line_end : {"\r\n", "\n", "\r"}) {
        std::string input = "\r\nRING\r\n\r\n";
        for (const std::string& line : modem.lines)
          input += filled(line, call.number, call.name) + line_end;
        input += std::string("RING") + line_end + "DATE = 0101" + line_end;
        std::istringstream in(input);
        capture::CallerIdMessage message = capture::read_caller_id_message(in);
        for (std::size_t p = 0; p < MODEM_PRESET_COUNT; ++p) {
          SCOPED_TRACE(std::string(modem.modem) + ", " + call.number + ", preset " +
                       MODEM_PRESETS[p].device + ", line end " +
                       (line_end[0] == '\n' ? "LF"
                        : line_end[1]       ? "CR LF"
                                            : "CR"));
          ConfigRecord config = with_preset(ConfigRecord{}, MODEM_PRESETS[p]);
          BuiltReport from_mgetty = capture::build_fields_report(
              config, CallFields{call.mgetty_number, call.name, "1222", "1030"}, CLOCK_NOW);
          BuiltReport report = capture::build_message_report(config, message, CLOCK_NOW);
          EXPECT_EQ(report.line, from_mgetty.line);
          EXPECT_EQ(report.name_left_out, from_mgetty.name_left_out);
          EXPECT_EQ(report.line.find("SECRET"), std::string::npos);
          EXPECT_FALSE(message.brings_nothing());
        }
      }
    }
  }
}

// The CID Box sends its lines without tags: they are kept as they came,
// joined by the line break, as that preset reads them.
TEST(CaptureLines, AMessageWithoutFieldsIsKeptAsItsLines) {
  ConfigRecord config = with_preset(ConfigRecord{}, MODEM_PRESETS[3]);
  for (const char* line_end : {"\r\n", "\n", "\r"}) {
    std::string input = std::string("RING") + line_end + "12/22 10:30" + line_end + "JOHN DOE" +
                        line_end + "6135550123" + line_end + line_end + "RING" + line_end;
    std::istringstream in(input);
    capture::CallerIdMessage message = capture::read_caller_id_message(in);
    EXPECT_FALSE(message.has_fields);
    EXPECT_EQ(capture::build_message_report(config, message, CLOCK_NOW).line,
              "12/22 10:30\xFFJOHN DOE\xFF"
              "6135550123");
  }
}

TEST(CaptureLines, OneCallsMessageEndsAtARingOrTheEndWithinItsBytes) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
    std::optional<std::string> date, time;
    std::string number, name;
  };
  std::string ring_flood;
  for (int i = 0; i < 1000; ++i) ring_flood += i % 2 == 0 ? "RING\n" : "\r\nRING\r\n";
  for (const Case& c : {
           // Empty lines within it are passed over; the RING after it ends it.
           Case{"\r\nRING\r\n\r\nDATE = 1222\r\n\r\n\r\nNMBR = 5550123\r\nRING\r\nTIME = 0101\r\n",
                {"DATE = 1222", "NMBR = 5550123"},
                "1222",
                std::nullopt,
                "5550123",
                ""},
           // Of each meaning the first field with a value counts; <NONE> is none.
           Case{"NMBR=<NONE>\rNAME = <NONE>\rNMBR = 5550123\rNMBR = 5550199\rname : Al\r",
                {"NMBR=<NONE>", "NAME = <NONE>", "NMBR = 5550123", "NMBR = 5550199", "name : Al"},
                std::nullopt,
                std::nullopt,
                "5550123",
                "Al"},
           Case{"TIME: 12-22 10:30\r\nCALLER NUMBER: 5550123",
                {"TIME: 12-22 10:30", "CALLER NUMBER: 5550123"},
                "1222",
                "1030",
                "5550123",
                ""},
           Case{"", {}, std::nullopt, std::nullopt, "", ""},
           // A number on a line of its own, where no field holds one.
           Case{"TIME: 12-22 10:30\nCALLER NAME: AL\n613 555-0199\n",
                {"TIME: 12-22 10:30", "CALLER NAME: AL", "613 555-0199"},
                "1222",
                "1030",
                "613 555-0199",
                "AL"},
           // What is passed over before the message does not count to its
           // 4,096 bytes; the message itself, its empty lines included, is
           // held to them.
           Case{ring_flood + "DATE = 1222\nNMBR = 5550123\n",
                {"DATE = 1222", "NMBR = 5550123"},
                "1222",
                std::nullopt,
                "5550123",
                ""},
           Case{"RING\n" + std::string(5000, 'A'),
                {std::string(4096, 'A')},
                std::nullopt,
                std::nullopt,
                "",
                ""},
           Case{"DATE = 1222\n" + std::string(5000, '\n') + "NMBR = 5550123\n",
                {"DATE = 1222"},
                "1222",
                std::nullopt,
                "",
                ""},
       }) {
    std::istringstream in(c.input);
    capture::CallerIdMessage message = capture::read_caller_id_message(in);
    EXPECT_EQ(message.lines, c.lines) << c.input.substr(0, 80);
    EXPECT_EQ(message.fields.date, c.date) << c.input.substr(0, 80);
    EXPECT_EQ(message.fields.time, c.time) << c.input.substr(0, 80);
    EXPECT_EQ(message.fields.number, c.number) << c.input.substr(0, 80);
    EXPECT_EQ(message.fields.name, c.name) << c.input.substr(0, 80);
  }
}

TEST(CaptureLines, LinesAreJoinedByTheLineBreakAndTheNameGivesWay) {
  ConfigRecord config = with_preset(ConfigRecord{}, MODEM_PRESETS[2]);
  BuiltReport report = capture::build_lines_report(config, {"DATE = 1222", "TIME = 1030",
                                                            "NAME = J\xDBO\x07"
                                                            "E",
                                                            "NMBR = 5550123"});
  EXPECT_EQ(report.line, "DATE = 1222\xFFTIME = 1030\xFFNAME = JOE\xFFNMBR = 5550123");

  report = capture::build_lines_report(
      config, {"DATE = 1222", "TIME = 1030", "NAME = " + std::string(120, 'N'), "NMBR = 5550123"});
  EXPECT_EQ(report.line.size(), capture::REPORT_MAX);
  EXPECT_EQ(report.line.substr(report.line.size() - 15), "\xFFNMBR = 5550123");
  EXPECT_FALSE(report.cut);

  report = capture::build_lines_report(
      config, {"DATE = 1222", "TIME = 1030", "NAME = NMBR = O", "NMBR = 5550123"});
  EXPECT_EQ(report.line, "DATE = 1222\xFFTIME = 1030\xFFNAME = \xFFNMBR = 5550123");
  EXPECT_TRUE(report.name_left_out);
}

// A telnet call hands over the caller's address as its name, with no
// number. The call is out of area, whose number ringsec never reads: the
// address stands in the report, digits and colons and all, and the call
// is screened as one without it.
TEST_F(Capture, ATelnetCallersAddressStandsInTheReportAsTheName) {
  for (std::size_t p = 0; p < MODEM_PRESET_COUNT; ++p) {
    for (const char* address : {"127.0.0.1", "::1", "2001:db8::5:1"}) {
      SCOPED_TRACE(std::string(MODEM_PRESETS[p].device) + ", " + address);
      restart_machine();
      write_config(with_preset(local_config(), MODEM_PRESETS[p]));
      write_file("BBS.LOG", "");
      write_file("PHONE.LOG", "");
      EXPECT_EQ(capture({"telnet", "none", address}), "");
      std::string report =
          capture::build_fields_report(with_preset(local_config(), MODEM_PRESETS[p]),
                                       CallFields{"none", "", "1222", "1030"}, CLOCK_NOW)
              .line;
      std::string line = read_file("PHONE.LOG");
      EXPECT_NE(line.find(std::string(MODEM_PRESETS[p].name_string) + address), std::string::npos)
          << line;
      EXPECT_EQ(run_call(), 1);
      EXPECT_EQ(read_file("BBS.LOG"), "\r\n12/22 10:30 OUT-OF-AREA! UNKNOWN *NO ENTER*");
      EXPECT_NE(report, line.substr(0, line.size() - 2));
    }
  }
  // On a node for telnet callers alone, whose out-of-area string is empty,
  // the report ends in the address: its digits are no number to ringsec.
  ConfigRecord telnet_node = with_preset(ConfigRecord{}, MODEM_PRESETS[0]);
  telnet_node.out_of_area_string[0] = '\0';
  BuiltReport report = capture::build_fields_report(
      telnet_node, CallFields{"none", "127.0.0.1", "1222", "1030"}, CLOCK_NOW);
  EXPECT_FALSE(report.name_left_out);
  EXPECT_EQ(report.line,
            "TIME: 12-22 10:30\xFF"
            "CALLER NAME: 127.0.0.1");
}

// A call without any caller ID (no number, no name, no date or time) is
// said in the system log at the first of a run of such calls, which the
// report before it tells, and again after a call that brought some.
TEST_F(Capture, ALineWithoutCallerIdIsSaidOnceForEachRunOfCalls) {
  write_config(with_preset(local_config(), MODEM_PRESETS[2]));
  write_file("PHONE.LOG", "");
  struct Step {
    std::vector<std::string> args;
    std::optional<std::string> date, time;
    const char* message;
    bool said;
  };
  const Step steps[] = {
      {{"ttyS0", "none", "none"}, std::nullopt, std::nullopt, "", true},
      {{"ttyS0", "none", ""}, std::nullopt, std::nullopt, "", false},
      {{"--lines"}, std::nullopt, std::nullopt, "RING\r\n\r\nRING\r\n", false},
      {{"--lines"}, std::nullopt, std::nullopt, "NMBR=<NONE>\r\nNAME=<NONE>\r\n", false},
      // An out-of-area call whose modem sent its date and time.
      {{"ttyS0", "O", ""}, "1222", "1030", "", false},
      {{"ttyS0", "none", "none"}, std::nullopt, std::nullopt, "", true},
      {{"ttyS0", "5550123", ""}, std::nullopt, std::nullopt, "", false},
      {{"--lines"}, std::nullopt, std::nullopt, "", true},
  };
  const char* notice = "the call brought no caller ID at all";
  for (const Step& step : steps) {
    std::string said = capture(step.args, step.date, step.time, step.message);
    bool logged_notice = false;
    for (const std::string& m : logged) logged_notice |= m.find(notice) != std::string::npos;
    EXPECT_EQ(said.find(notice) != std::string::npos, step.said) << said;
    EXPECT_EQ(logged_notice, step.said) << step.args[0] << " " << step.args.size();
  }
  // Every such call is still captured, out of area, and says it had none.
  EXPECT_EQ(read_file("PHONE.LOG").substr(0, 60),
            "DATE = 0304\xFFTIME = 0506\xFFNAME = NO CALLER ID\xFFNMBR = O\r\nDATE =");
}

// Who called is never lost: the report the phone log cannot take goes to
// the system log instead, escaped; so do the caller's fields where no
// report can be built. Outside bytes in every message are escaped: the
// environment's, RINGSEC.CFG's paths.
TEST_F(Capture, WhatCannotBeWrittenIsKeptAndOutsideBytesAreEscaped) {
  ConfigRecord record = local_config();
  std::strcpy(record.phone_log_path,
              "Q:\\\x1B]0;X\x9C\xC2\x9B"
              "2J.LOG");
  write_config(record);
  expected_exit = capture::CAPTURE_NOT_ANSWERED;
  std::string said = capture({"ttyS0", "5550123", "JOE"},
                             "\xC2\x9B"
                             "2J\xC2\x9D"
                             "0;PWN\x9C",
                             "1030");
  for (char c : said) {
    auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7F))
        << "byte " << int(byte) << " in " << said;
  }
  EXPECT_NE(said.find("CALL_DATE \"\\xC2\\x9B2J\\xC2\\x9D0;PWN\\x9C\" is not a month"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("the phone log Q:\\\\x1B]0;X\\x9C\\xC2\\x9B2J.LOG is on a drive"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("the caller-ID report, not in the phone log: TIME: 03-04 05:06\\xFF"
                      "CALLER NAME: JOE\\xFF5550123"),
            std::string::npos)
      << said;
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[2].rfind("the caller-ID report, not in the phone log: ", 0), 0u) << logged[2];
  EXPECT_EQ(logged[3], "the call is not answered, or ringsec could take an earlier report for it");

  // A phone log that cannot be opened keeps the report in the system log too.
  write_config(local_config());
  make_dir("PHONE.LOG");
  said = capture({"ttyS0", "5550123", "JOE"});
  EXPECT_NE(said.find("no report captured"), std::string::npos) << said;
  EXPECT_NE(said.find("the caller-ID report, not in the phone log: TIME: 12-22 10:30"),
            std::string::npos)
      << said;
  // No configuration, no report: the caller's fields are kept.
  std::filesystem::remove(path("RINGSEC.CFG"));
  said = capture({"ttyS0", "5550123", "J\x1BOE"});
  EXPECT_NE(said.find("no report captured (the call: number \"5550123\", name \"J\\x1BOE\")"),
            std::string::npos)
      << said;
}

TEST_F(Capture, ABadCallDateOrTimeIsSaidAndReplacedByTheClock) {
  write_config(with_preset(local_config(), MODEM_PRESETS[0]));
  std::string said = capture({"ttyS0", "5550123", ""},
                             "02\x1B"
                             "30",
                             "2460");
  EXPECT_NE(said.find("CALL_DATE \"02\\x1B30\" is not a month and day (MMDD); the clock's "
                      "date and time are used"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("CALL_TIME \"2460\" is not an hour and minute (HHMM)"), std::string::npos)
      << said;
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(read_file("PHONE.LOG"),
            "TIME: 03-04 05:06\xFF"
            "5550123\r\n");

  // Left out altogether, they are no problem: the clock is the stamp.
  write_file("PHONE.LOG", "");
  EXPECT_EQ(capture({"ttyS0", "5550123", ""}, std::nullopt, std::nullopt), "");
}

// The software modem's message, as the issue of a locked caller answered
// showed it: read as fields, the report ringsec reads holds the number
// last, and the lockout entry locks the caller out.
TEST_F(Capture, LinesModeAppendsTheMessageFromStandardInput) {
  write_config(with_preset(local_config(), MODEM_PRESETS[2]));
  write_file("RINGSEC.DAT", "BAD  613-555-0199\r\n");
  write_file("BBS.LOG", "");
  EXPECT_EQ(capture({"--lines"}, std::nullopt, std::nullopt,
                    "\r\nDATE=1222\r\n\r\nTIME=1030\r\n\r\nNAME=PRANKSTER\r\n\r\n"
                    "NMBR=6135550199\r\n\r\nANID=<NONE>\r\n\r\nUSER=iax\r\n\r\nPASS=pw\r\n\r\n"
                    "CDID=<NONE>\r\n\r\nNDID=6135550100\r\n\r\nRING\r\n"),
            "");
  const std::string report =
      "DATE = 1222\xFFTIME = 1030\xFFNAME = PRANKSTER\xFF"
      "6135550199";
  EXPECT_EQ(read_file("PHONE.LOG"), report + "\r\n");
  EXPECT_EQ(run_call(), 1);
  const std::string summary =
      "12/22 10:30 613-555-0199 PRANKSTER  *LOCK* \"BAD\" (File Not Found!)";
  EXPECT_EQ(read_file("BBS.LOG"), "\r\n" + summary);

  // A message still coming at the time limit: what came is the report.
  restart_machine();  // the call's logs closed
  message_ran_out = true;
  write_file("PHONE.LOG", "");
  std::string said = capture({"--lines"}, std::nullopt, std::nullopt, "DATE = 1222\r\nNMBR = 555");
  EXPECT_NE(said.find("the caller-ID message did not end within 10 seconds"), std::string::npos)
      << said;
  EXPECT_EQ(read_file("PHONE.LOG"),
            "DATE = 0304\xFFTIME = 0506\xFF"
            "555\r\n");
}

// --- problems: always said on stderr and to the system log; a call whose
// report is not captured rings out, since ringsec could take the report
// before it for this call's

TEST_F(Capture, ProblemsAreReportedAndNothingIsCreated) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    void (*prepare)(Capture&);
    const char* said;
  };
  const Case cases[] = {
      {"no_configuration", {"ttyS0", "5550123", "JOE"}, [](Capture&) {}, "RINGSEC.CFG: not found"},
      {"incompatible",
       {"ttyS0", "5550123", "JOE"},
       [](Capture& c) { c.write_file("RINGSEC.CFG", std::string(558, '\0')); },
       "not a RINGSEC configuration"},
      {"unmapped_drive",
       {"ttyS0", "5550123", "JOE"},
       [](Capture& c) {
         ConfigRecord record = c.local_config();
         std::strcpy(record.phone_log_path, "Q:\\PHONE.LOG");
         c.write_config(record);
       },
       "on a drive that dosdevices/ does not map"},
      {"phone_log_is_a_folder",
       {"ttyS0", "5550123", "JOE"},
       [](Capture& c) {
         c.write_config(c.local_config());
         c.make_dir("PHONE.LOG");
       },
       "PHONE.LOG: "},
      {"missing_fields", {"ttyS0"}, [](Capture&) {}, "expected TTY NUMBER NAME"},
      {"lines_with_fields", {"--lines", "ttyS0", "5550123", "JOE"}, [](Capture&) {}, "--lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart_machine();
    std::filesystem::remove_all(path("PHONE.LOG"));
    std::filesystem::remove_all(path("RINGSEC.CFG"));
    c.prepare(*this);
    expected_exit = capture::CAPTURE_NOT_ANSWERED;
    std::string said = capture(c.args);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged[0].find(c.said), std::string::npos) << logged[0];
    if (std::string(c.name) != "phone_log_is_a_folder") {
      EXPECT_FALSE(file_exists("PHONE.LOG"));
    }
  }
}

// Started as root, the owner is taken on before anything of the
// installation is read: RINGSEC.CFG here exists only from that moment.
TEST_F(Capture, TheOwnerIsTakenOnFirstOrNothingIsCaptured) {
  for (bool can : {true, false}) {
    SCOPED_TRACE(can);
    std::filesystem::remove_all(path("PHONE.LOG"));
    std::filesystem::remove_all(path("RINGSEC.CFG"));
    std::istringstream in;
    std::ostringstream out, err;
    std::vector<std::string> logged_here;
    capture::CaptureContext context{"1222",
                                    "1030",
                                    CLOCK_NOW,
                                    &in,
                                    &out,
                                    &err,
                                    [&](const std::string& m) { logged_here.push_back(m); },
                                    {},
                                    {},
                                    {}};
    std::vector<std::string> asked;
    context.become_owner = [&](platform::Installation& installation) -> std::optional<std::string> {
      const std::string dir = installation.name();
      asked.push_back(dir);
      if (!can) return std::string("could not become the owner of " + dir + ": setresuid: EPERM");
      write_config(local_config());
      return std::nullopt;
    };
    EXPECT_EQ(capture::capture_main({"--dir", dir_, "ttyS0", "5550123", "JOE"}, context),
              can ? capture::CAPTURE_ANSWER : capture::CAPTURE_NOT_ANSWERED);
    EXPECT_EQ(asked, std::vector<std::string>{dir_});
    if (can) {
      EXPECT_EQ(err.str(), "");
      EXPECT_TRUE(file_exists("PHONE.LOG"));
    } else {
      EXPECT_NE(err.str().find("setresuid: EPERM; no report captured"), std::string::npos);
      ASSERT_EQ(logged_here.size(), 2u);
      EXPECT_NE(logged_here[0].find("no report captured"), std::string::npos);
      EXPECT_FALSE(file_exists("PHONE.LOG"));
    }
  }
}

// --- the locked append

using Older = capture::ReportAppend::Older;
using platform::FaultKind;

// What one append did, as the capture makes it; run in a child, so that a
// file-size limit (none when 0) holds for it alone.
struct AppendSeen {
  FaultKind result;
  int error;
  Older older;
  int mark_error;
};

AppendSeen append_in_child(const std::string& path, rlim_t size_limit) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (size_limit != 0) {
      rlimit limit{size_limit, size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    capture::ReportAppend append =
        capture::append_report(platform::locate_host_path(path), "REPORT", 100);
    AppendSeen seen{append.fault.kind, append.fault.system_error, append.older, append.mark_error};
    _exit(::write(pipe_fds[1], &seen, sizeof seen) == sizeof seen ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  AppendSeen seen{};
  EXPECT_EQ(::read(pipe_fds[0], &seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
  ::close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return seen;
}

// A report the append could not write (the file-size limit stands for a
// full disk: both cut the write short) must not leave the report before it
// standing unmarked as the last line, or ringsec would screen this call as
// that one: the mark goes in place over its line end, which needs no room.
TEST_F(Capture, AFailedAppendMarksTheReportBeforeItAsUsed) {
  const std::string old(1000, 'x');
  constexpr long NO_LIMIT = -1000;
  struct Case {
    const char* name;
    std::string before;
    long room;  // bytes the file-size limit leaves past the file's end
    FaultKind result;
    Older older;
    std::string after;
  } const cases[] = {
      {"room", old + "\r\n", NO_LIMIT, FaultKind::None, Older::Untouched, old + "\r\nREPORT\r\n"},
      {"crlf", old + "\r\n", 0, FaultKind::WriteFailed, Older::MarkedUsed, old + "\xDB\n"},
      {"bare_lf", old + "\n", 0, FaultKind::WriteFailed, Older::MarkedUsed, old + "\xDB"},
      {"ctrl_z_after_it", old + "\r\n\x1A", 0, FaultKind::WriteFailed, Older::MarkedUsed,
       old + "\xDB\n\x1A"},
      {"text_after_the_ctrl_z", old + "\r\n\x1A" + "R2\r\n", 0, FaultKind::WriteFailed,
       Older::MarkedUsed, old + "\xDB\n\x1A" + "R2\r\n"},
      // Nothing to write the mark over: it takes the one byte it needs.
      {"no_line_end", old, 1, FaultKind::WriteFailed, Older::MarkedUsed, old + "\xDB"},
      {"annotated_already", old + "\xDB *NEW*\r\n", 0, FaultKind::WriteFailed, Older::Untouched,
       old + "\xDB *NEW*\r\n"},
      // The limit below the report's line end: not even the mark fits.
      {"no_room_for_the_mark", old + "\r\n", -100, FaultKind::WriteFailed, Older::NotMarked,
       old + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("PHONE.LOG", c.before);
    rlim_t limit = c.room == NO_LIMIT ? 0 : static_cast<rlim_t>(c.before.size() + c.room);
    AppendSeen seen = append_in_child(path("PHONE.LOG"), limit);
    EXPECT_EQ(seen.result, c.result);
    EXPECT_EQ(seen.older, c.older);
    if (c.result == FaultKind::WriteFailed) {
      EXPECT_EQ(seen.error, EFBIG);
    }
    if (c.older == Older::NotMarked) {
      EXPECT_EQ(seen.mark_error, EFBIG);
    }
    EXPECT_EQ(read_file("PHONE.LOG"), c.after);
    platform::OpenResult opened = platform::open_host_file(
        path("PHONE.LOG"), platform::OpenMode::UpdateText, platform::Sharing::DenyNone);
    ASSERT_TRUE(opened);
    ReportTail tail = read_report_tail(*opened.file);
    EXPECT_EQ(tail.annotated, c.older != Older::NotMarked && c.result != FaultKind::None);
  }
}

TEST_F(Capture, AppendWaitsForALockAndGivesUpAfterTheWait) {
  // Held for the whole wait, the file is not written at all, not even the
  // mark: the holder may be ringsec itself, which marks the report.
  write_file("PHONE.LOG", "TIME: 12-22 10:30 5550123\r\n");
  int holder = ::open(path("PHONE.LOG").c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  auto start = std::chrono::steady_clock::now();
  // In this process: a child would inherit the holder's lock.
  capture::ReportAppend append =
      capture::append_report(platform::locate_host_path(path("PHONE.LOG")), "REPORT", 300);
  EXPECT_EQ(append.fault.kind, FaultKind::SharingViolation);
  EXPECT_EQ(append.older, Older::Unknown);
  EXPECT_EQ(append.log, nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(read_file("PHONE.LOG"), "TIME: 12-22 10:30 5550123\r\n");

  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::close(holder);
  });
  append = capture::append_report(platform::locate_host_path(path("PHONE.LOG")), "REPORT", 3000);
  release.join();
  EXPECT_EQ(append.fault.kind, FaultKind::None);
  EXPECT_EQ(read_file("PHONE.LOG"), "TIME: 12-22 10:30 5550123\r\nREPORT\r\n");
}

TEST_F(Capture, NoFileToWriteIsNoFileToMark) {
  ASSERT_EQ(mkfifo(path("PHONE.LOG").c_str(), 0600), 0);
  EXPECT_EQ(append_in_child(path("PHONE.LOG"), 0).result, FaultKind::NotAFile);
  AppendSeen seen = append_in_child(path("NO/PHONE.LOG"), 0);
  EXPECT_EQ(seen.result, FaultKind::NotFound);
  EXPECT_EQ(seen.error, ENOENT);
  EXPECT_EQ(seen.older, Older::Unknown);
}

// The line goes where ringsec's report reader finds the end of the text:
// at the first Ctrl-Z of the last 256 bytes, the one it reads, with
// whatever follows the mark given up; a mark before that window is text
// like any other. Each log is read back as ringsec reads it.
TEST_F(Capture, TheReportGoesWhereTheReaderFindsTheEndOfTheText) {
  const std::string done = "OLD\xDB *NEW*";
  const std::string a100(100, 'a');
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } const cases[] = {
      {"mark_last", done + "\r\n\x1A", done + "\r\nREPORT\r\n"},
      {"mark_right_after_the_text", done + "\x1A", done + "\r\nREPORT\r\n"},
      {"mark_alone", "\x1A", "REPORT\r\n"},
      {"text_after_the_mark", done + "\r\n\x1A" + "R2\r\n\x1A" + "R3\r\n", done + "\r\nREPORT\r\n"},
      {"mark_on_the_windows_first_byte", done + "\r\n\x1A" + std::string(253, 'g') + "\r\n",
       done + "\r\nREPORT\r\n"},
      {"mark_just_before_the_window", done + "\r\n\x1A" + std::string(254, 'g') + "\r\n",
       done + "\r\n\x1A" + std::string(254, 'g') + "\r\nREPORT\r\n"},
      // The line in place of a long tail makes the file shorter, and an
      // earlier mark comes into the reader's window: it ends the text.
      {"an_earlier_mark_comes_into_the_window",
       done + "\r\n\x1A" + a100 + "\r\n\x1A" + std::string(200, 'b'), done + "\r\nREPORT\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("PHONE.LOG", c.before);
    EXPECT_EQ(append_in_child(path("PHONE.LOG"), 0).result, FaultKind::None);
    EXPECT_EQ(read_file("PHONE.LOG"), c.after);
    platform::OpenResult opened = platform::open_host_file(
        path("PHONE.LOG"), platform::OpenMode::UpdateText, platform::Sharing::DenyNone);
    ASSERT_TRUE(opened);
    ReportTail tail = read_report_tail(*opened.file);
    EXPECT_STREQ(tail.line, "REPORT");
    EXPECT_FALSE(tail.annotated);
  }
}

TEST_F(Capture, AWriteThatCannotCompleteKeepsTheTailItWouldHaveTaken) {
  const std::string before = std::string(1000, 'x') + "\xDB *NEW*\r\n\x1A" + "R2\r\n";
  write_file("PHONE.LOG", before);
  AppendSeen seen = append_in_child(path("PHONE.LOG"), before.size());
  EXPECT_EQ(seen.result, FaultKind::WriteFailed);
  EXPECT_EQ(read_file("PHONE.LOG"), before);
}

}  // namespace
}  // namespace ringsec
