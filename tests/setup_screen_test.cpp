/*
 * Runs the setup command through program_main with scripted keys on a test platform, then checks
 * the screen, the global config and the bytes of RINGSEC.CFG. A run ends by exception: ProcessExit
 * carries the exit code, and a logic_error raised when the keys run out gives -1 with the screen
 * and config left as they stood. Edits live in config until S writes them, so a test that presses
 * no S finds them only there. Files a test needs must be written before the run that reads them.
 */
#include "config/setup_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "config/config_record.h"
#include "run/run_state.h"
#include "screening/program_entry.h"
#include "term/output.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

using platform::TestPlatform;

const std::string SHADE = "\xB0";

std::string shade(std::size_t n) {
  std::string run;
  for (std::size_t i = 0; i < n; ++i) run += SHADE;
  return run;
}

// A row of the screen as written from column 1, padded with blanks to 80.
std::string row(const std::string& text) {
  // The text must not be longer than the screen is wide, because the subtraction is unsigned. An
  // empty text gives a fully blank row.
  return text + std::string(TestPlatform::COLUMNS - text.size(), ' ');
}

// A menu row: label, then the value over its shade run.
std::string field_row(const std::string& label, std::size_t room, const std::string& value) {
  // The value must fit in the room: "1" in a room of 5 becomes the digit and four shades.
  return label + value + shade(room - value.size());
}

class SetupScreen : public testing::Installation {
 protected:
  // `ringsec setup` with the keys typed so far; stops when the system ends
  // the process (its exit code) or when the keys run out (-1).
  int run_setup_with(const std::string& keys) {
    machine().type_keys(keys);
    // argv takes pointers to writable characters, so the words are local arrays rather than
    // literals.
    char program[] = "ringsec";
    char setup[] = "setup";
    char* argv[] = {program, setup, nullptr};
    try {
      program_main(2, argv);
    } catch (const platform::ProcessExit& exit) {
      // In these tests 1 follows both a finished save and ESC, and 3 a failed save.
      return exit.code;
    } catch (const std::logic_error&) {
      return -1;  // waiting for the next key
    }
    ADD_FAILURE() << "the setup screen returned";
    // Differs from -1 and from the exit codes expected here, so the caller's comparison fails as
    // well.
    return -2;
  }

  ConfigRecord saved_record() {
    std::string file = read_file("RINGSEC.CFG");
    // The check does not stop the test, and a missing file reads as empty. The resize below then
    // pads with zeros, so decode_config gets a full record in either case.
    EXPECT_EQ(file.size(), CONFIG_RECORD_SIZE);
    file.resize(CONFIG_RECORD_SIZE);
    ConfigRecord record;
    decode_config(reinterpret_cast<const std::uint8_t*>(file.data()), record);
    return record;
  }

  // Each text is padded to the full width before the comparison, so remains of an earlier screen
  // to the right of a short text fail too.
  void expect_rows(const std::vector<std::pair<int, std::string>>& rows) {
    for (const auto& [number, text] : rows) {
      EXPECT_EQ(machine().row_text(number), row(text)) << "row " << number;
    }
  }
};

// The labels are 38 characters long, which puts the first character of a value in column 39. The
// cell and cursor checks below count from there.
const char* const LABEL_A = "[A] BBS Program Type................: ";
const char* const LABEL_B = "[B] Modem (COM 1-4, LOCAL for Test).: ";
const char* const LABEL_C = "[C] Your Area Code..................: ";
const char* const LABEL_D = "[D] Path & Filename of BBS Log File.: ";

// There is no RINGSEC.CFG here, so the menu shows the defaults: type 0, port 1, a phone log name
// and the hint in the TIME field.
TEST_F(SetupScreen, NewRecordMenuMatchesTheLayoutCellForCell) {
  EXPECT_EQ(run_setup_with(""), -1);
  const std::vector<std::pair<int, std::string>> rows = {
      {1, "        RINGSENTINEL V2.52 Linux edition, for BBS sysops everywhere!"},
      {2, ""},
      {3, "CONFIGURATION SETUP:   "},
      {4, "~~~~~~~~~~~~~~~~~~~~"},
      {5, field_row(LABEL_A, 40, "Remote Access BBS V2.02")},
      {6, field_row(LABEL_B, 5, "1")},
      {7, field_row(LABEL_C, 3, "")},
      {8, field_row(LABEL_D, 40, "")},
      {9, field_row("[E] Path & Filename of Phone# Log...: ", 40, "C:\\RINGSEC.D1")},
      {10, field_row("[F] Path to Text Files..............: ", 40, "")},
      {11, field_row("[G] Path to User Files..............: ", 40, "")},
      {12, "--- Press [L] to automatically load SEARCH STRINGS for your specific modem"},
      {13, field_row("[1] Search String - TIME............: ", 40, "Press [L] For Auto-Setup")},
      {14, field_row("[2] Search String - CID NAME........: ", 40, "")},
      {15, field_row("[3] Search String - LONG DISTANCE...: ", 40, "")},
      {16, field_row("[4] Search String - OUT-OF-AREA.....: ", 40, "")},
      {17, field_row("[5] Search String - CALL BLOCK......: ", 40, "")},
      {18, ""},
      {19, "[S] Save Configuration and Exit       [ESC] Exit Without Saving"},
      {20, ""},
      {21, "SELECT OPTION:"},
      {22, ""},
  };
  expect_rows(rows);
  // "SELECT OPTION:" takes 14 columns, so the cursor waits in the next one.
  EXPECT_EQ(machine().cursor_column(), 15);
  EXPECT_EQ(machine().cursor_row(), 21);

  // Every character drawn carries the attribute of its class.
  for (const auto& [number, text] : rows) {
    // The texts are not padded here, so the blanks after them are left out and an empty row adds
    // no checks.
    for (int column = 1; column <= static_cast<int>(text.size()); ++column) {
      const TestPlatform::Cell& cell = machine().cell(column, number);
      EXPECT_EQ(cell.attribute, colour_class(cell.ch)) << "column " << column << " row " << number;
    }
  }
  // The loop takes its expected values from colour_class itself. These three literals pin the
  // attributes independently of it.
  EXPECT_EQ(machine().cell(39, 5).attribute, 11);  // "R"
  EXPECT_EQ(machine().cell(39, 6).attribute, 10);  // "1"
  EXPECT_EQ(machine().cell(40, 6).attribute, 7);   // the shade
}

TEST_F(SetupScreen, MonochromeScreenKeepsItsAttribute) {
  // The mode must be set before the run, as the screen is drawn during it. The first cell checked
  // has attribute 11 on the colour screen.
  machine().set_video_mode(7);
  EXPECT_EQ(run_setup_with(""), -1);
  EXPECT_EQ(machine().cell(39, 5).attribute, 7);
  EXPECT_EQ(machine().cell(1, 19).attribute, 7);
}

// Type and port each come round after five presses. No run presses S, so each one starts again
// from the defaults: three presses give type 3 and port "4", whatever the run before did.
TEST_F(SetupScreen, ACyclesTheBbsTypesAndBCyclesThePorts) {
  const char* const names[] = {"Remote Access BBS V2.02", "Telegard BBS V2.99", "Telegard BBS V2.7",
                               "Revelations BBS V?.??", "Renegade BBS V0102"};
  const char* const ports[] = {"1", "2", "3", "4", "LOCAL", "1"};
  for (int presses = 0; presses <= 5; ++presses) {
    SCOPED_TRACE(presses);
    // Small letters are keys too.
    EXPECT_EQ(run_setup_with(std::string(presses, 'A') + std::string(presses, 'b')), -1);
    EXPECT_EQ(machine().row_text(5), row(field_row(LABEL_A, 40, names[presses % 5])));
    EXPECT_EQ(machine().row_text(6), row(field_row(LABEL_B, 5, ports[presses])));
    EXPECT_EQ(config.bbs_type, presses % 5);
  }
}

// A type outside the table shows an empty name, while an unknown port shows its number. One press
// takes either from 9 to 0, which is the first type and LOCAL, instead of counting on to 10.
TEST_F(SetupScreen, OutOfRangeTypeAndPortFromTheFile) {
  ConfigRecord record = local_config();
  record.bbs_type = 9;
  record.modem_port = 9;
  write_config(record);
  EXPECT_EQ(run_setup_with(""), -1);
  EXPECT_EQ(machine().row_text(5), row(field_row(LABEL_A, 40, "")));
  EXPECT_EQ(machine().row_text(6), row(field_row(LABEL_B, 5, "9")));

  // The first run saved nothing, so this one loads the same 9 and 9 from the file.
  EXPECT_EQ(run_setup_with("AB"), -1);
  EXPECT_EQ(machine().row_text(5), row(field_row(LABEL_A, 40, "Remote Access BBS V2.02")));
  EXPECT_EQ(machine().row_text(6), row(field_row(LABEL_B, 5, "LOCAL")));
  EXPECT_EQ(config.bbs_type, 0);
  EXPECT_EQ(config.modem_port, 0);
}

TEST_F(SetupScreen, AreaCodeOfFewerThanThreeIsStoredEmpty) {
  ConfigRecord record = local_config();  // area code 613
  write_config(record);
  // Three backspaces clear the 613 from the file. Of 5194 the field takes three digits, so the 4
  // is dropped and 519 stays.
  EXPECT_EQ(run_setup_with("C\b\b\b5194\r"), -1);
  EXPECT_EQ(machine().row_text(7), row(field_row(LABEL_C, 3, "519")));
  // The file still holds 613, so the backspaces are needed again. Enter on the two digits 61
  // empties the field, and S then writes it.
  EXPECT_EQ(run_setup_with("c\b\b\b61\rS"), 1);
  EXPECT_EQ(saved_record().area_code[0], '\0');
}

// One loop serves all the text fields by taking each one's offset in the ConfigRecord in memory.
// These are not offsets in the file.
TEST_F(SetupScreen, EachFieldIsEditedOnTheRowOfItsValue) {
  struct FieldKey {
    char key;
    int row;
    std::size_t offset;
  };
  const FieldKey keys[] = {
      {'D', 8, offsetof(ConfigRecord, bbs_log_path)},
      {'E', 9, offsetof(ConfigRecord, phone_log_path)},
      {'F', 10, offsetof(ConfigRecord, text_dir)},
      {'G', 11, offsetof(ConfigRecord, user_dir)},
      {'1', 13, offsetof(ConfigRecord, time_template)},
      {'2', 14, offsetof(ConfigRecord, name_string)},
      {'3', 15, offsetof(ConfigRecord, long_distance_string)},
      {'4', 16, offsetof(ConfigRecord, out_of_area_string)},
      {'5', 17, offsetof(ConfigRecord, call_block_string)},
  };
  ConfigRecord record = local_config();
  write_config(record);
  for (const FieldKey& k : keys) {
    SCOPED_TRACE(k.key);
    // The record written to the file is also the source of the expected text, as the editor opens
    // on the saved value.
    const char* before = reinterpret_cast<const char*>(&record) + k.offset;
    // Stop inside the editor, one key typed.
    EXPECT_EQ(run_setup_with(std::string(1, k.key) + "x"), -1);
    EXPECT_EQ(machine().cursor_row(), k.row);
    // The new character goes right after the old value and the cursor one column further. For D,
    // "BBS.LOG" fills columns 39 to 45, X lands in 46 and the cursor stands in 47.
    EXPECT_EQ(machine().cursor_column(), 39 + static_cast<int>(std::strlen(before)) + 1);
    // Column 38 is the blank that ends the label, which the editor must leave alone.
    EXPECT_EQ(machine().cell(38, k.row).ch, ' ');
    const char* edited = reinterpret_cast<const char*>(&config) + k.offset;
    // The key has already reached config, in capitals, although Enter was not pressed.
    EXPECT_EQ(std::string(edited), std::string(before) + "X");
  }
}

TEST_F(SetupScreen, TypedPathIsSavedInCapitals) {
  // The first d picks the field, and the rest up to Enter is the path. A new record has an empty
  // log path, so no backspaces are needed. The backslash typed at the end is not in the saved
  // value.
  EXPECT_EQ(run_setup_with("dc:\\bbs\\log.txt\\\rS"), 1);
  EXPECT_STREQ(saved_record().bbs_log_path, "C:\\BBS\\LOG.TXT");
  EXPECT_EQ(machine().row_text(2), row("\xFE RINGSEC Configuration File Saved!"));
}

TEST_F(SetupScreen, PresetFourThenSaveWritesTheCidBoxStrings) {
  ConfigRecord record = local_config();
  for (std::size_t i = 0; i < sizeof record.reserved; ++i) {
    // Gives the reserved bytes values that differ from one another (1, 8, 15 and so on), so a save
    // that clears or shifts them is noticed.
    record.reserved[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  write_config(record);
  EXPECT_EQ(run_setup_with("L4S"), 1);

  const std::string file = read_file("RINGSEC.CFG");
  ASSERT_EQ(file.size(), CONFIG_RECORD_SIZE);
  EXPECT_EQ(file.substr(0, 2), "\xEC\x6A");
  // Reads from the offset up to the first zero byte. What follows that zero is covered by the
  // comparison of the whole file at the end.
  auto field = [&file](std::size_t offset) { return std::string(file.c_str() + offset); };
  EXPECT_EQ(field(208), "@1/@2 @3:@4");
  EXPECT_EQ(field(258), "\xFF");
  // The file keeps the out-of-area string at 308, before the long-distance string at 358, although
  // the menu lists long distance first.
  EXPECT_EQ(field(308), "\xFF\xFFO");
  EXPECT_EQ(field(358), "\xFF\xFFL");
  EXPECT_EQ(field(408), "\xFF\xFFP");
  EXPECT_EQ(file.substr(458), std::string(reinterpret_cast<const char*>(record.reserved), 100));
  // Nothing else changed.
  ConfigRecord expected = record;
  std::strcpy(expected.time_template, "@1/@2 @3:@4");
  std::strcpy(expected.name_string, "\xFF");
  std::strcpy(expected.long_distance_string, "\xFF\xFFL");
  std::strcpy(expected.out_of_area_string, "\xFF\xFFO");
  std::strcpy(expected.call_block_string, "\xFF\xFFP");
  std::uint8_t bytes[CONFIG_RECORD_SIZE];
  encode_config(expected, bytes);
  EXPECT_EQ(file, std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
}

TEST_F(SetupScreen, PresetsScreenLayoutAndEveryPreset) {
  EXPECT_EQ(run_setup_with("L"), -1);
  expect_rows({
      {3, "CONFIGURATION SETUP:   "},
      {4, "~~~~~~~~~~~~~~~~~~~~"},
      {5, "Please select your Ringsentinel Device:"},
      {6, ""},
      {7, "[1] ZyXel  [2] Supra  [3] USRobotics  [4] CID Box"},
      {8, ""},
      {9, "SELECT OPTION or [ESC] when done:"},
  });
  // These rows held menu text before L was pressed, so they show whether the old screen was
  // cleared.
  for (int r = 10; r <= 22; ++r) EXPECT_EQ(machine().row_text(r), row("")) << "row " << r;
  // The prompt is 33 characters long and a blank follows it, hence column 35.
  EXPECT_EQ(machine().cursor_column(), 35);
  EXPECT_EQ(machine().cursor_row(), 9);

  // Each key copies its device's strings; the TIME template shows on row 13.
  const char* const templates[] = {"TIME: @1-@2 @3:@4", "DATE = @1@2\xFFTIME = @3@4",
                                   "DATE = @1@2\xFFTIME = @3@4", "@1/@2 @3:@4"};
  // A digit both applies the preset and returns to the menu, as the check of row 5 shows. Presets
  // 2 and 3 have the same TIME template.
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(run_setup_with(std::string("L").append(std::to_string(i + 1))), -1);
    EXPECT_STREQ(config.time_template, templates[i]);
    // substr counts from 0, so 38 is screen column 39.
    EXPECT_EQ(machine().row_text(13).substr(38, std::strlen(templates[i])), templates[i]);
    EXPECT_EQ(machine().row_text(5), row(field_row(LABEL_A, 40, "Remote Access BBS V2.02")));
  }
}

TEST_F(SetupScreen, PresetsScreenIgnoresOtherKeysAndEscChangesNothing) {
  EXPECT_EQ(run_setup_with(std::string("L\x1B", 2)), -1);
  const std::string plain = machine().console_bytes();
  const ConfigRecord after_esc = config;

  // console_bytes gathers the output of a machine, so the second run needs a new one to be
  // comparable. It is installed at once because the platform pointer would otherwise still name
  // the destroyed machine.
  machine_ = std::make_unique<TestPlatform>(dir_);
  platform::install(machine_.get());
  // Other keys, an extended key whose scan code is "1", then ESC.
  EXPECT_EQ(run_setup_with(std::string("L5a\r\x01\0001\x1B", 8)), -1);
  EXPECT_EQ(machine().console_bytes(), plain);
  EXPECT_EQ(std::memcmp(&config, &after_esc, sizeof config), 0);
  EXPECT_STREQ(config.time_template, "Press [L] For Auto-Setup");
}

TEST_F(SetupScreen, ExtendedKeysInTheMenuDoNothing) {
  // Delete, Home and F7 send scan codes 53h "S", 47h "G" and 41h "A".
  EXPECT_EQ(run_setup_with(std::string("\0S\0G\0A", 6)), -1);
  EXPECT_FALSE(file_exists("RINGSEC.CFG"));
  EXPECT_EQ(config.bbs_type, 0);
  EXPECT_EQ(machine().cursor_row(), 21);
  EXPECT_EQ(machine().cursor_column(), 15);
}

TEST_F(SetupScreen, EscLeavesWithoutSaving) {
  write_config(local_config());
  const std::string before = read_file("RINGSEC.CFG");
  // Goes through both cycling keys, three editors and a preset before ESC, so the unchanged file
  // shows that none of them writes to disk.
  EXPECT_EQ(run_setup_with("ABC999\rDX\r1Y\rL4\x1B"), 1);
  EXPECT_EQ(read_file("RINGSEC.CFG"), before);
  EXPECT_EQ(machine().row_text(1), row(""));
  EXPECT_EQ(machine().row_text(2), row("\xFE WARNING: RINGSEC Configuration NOT Saved!"));
  EXPECT_EQ(machine().row_text(3), row(""));
  EXPECT_EQ(machine().exit_code(), 1);
}

// A value must be printed as data, not used as a format: "%%" would otherwise shrink to "%" and
// "%s" would ask for an argument.
TEST_F(SetupScreen, PercentInAValueIsShownAndSavedAsItStands) {
  ConfigRecord record = local_config();
  std::strcpy(record.bbs_log_path, "C:\\LOGS\\100%S%N%D.LOG");
  std::strcpy(record.name_string, "%s%%");
  write_config(record);
  const std::string before = read_file("RINGSEC.CFG");
  EXPECT_EQ(run_setup_with(""), -1);
  EXPECT_EQ(machine().row_text(8), row(field_row(LABEL_D, 40, "C:\\LOGS\\100%S%N%D.LOG")));
  // Five characters are compared so that the shade right after the value proves its length.
  EXPECT_EQ(machine().row_text(14).substr(38, 5), "%s%%" + SHADE);
  EXPECT_EQ(run_setup_with("S"), 1);
  EXPECT_EQ(read_file("RINGSEC.CFG"), before);
}

TEST_F(SetupScreen, ConfigurationNameTakenByADirectoryFailsTheSave) {
  // A directory of that name does not stop the menu from coming up, but it cannot be opened for
  // writing.
  make_dir("RINGSEC.CFG");
  EXPECT_EQ(run_setup_with("S"), 3);
  EXPECT_TRUE(std::filesystem::is_directory(path("RINGSEC.CFG")));
  EXPECT_EQ(machine().row_text(21), row("SELECT OPTION:Saving Changes"));
  EXPECT_EQ(machine().row_text(22), row("ERROR: Write Failure"));
  EXPECT_EQ(machine().events_of(TestPlatform::Call::Beep).size(), 1u);
  // The bell leaves no mark in the row text, so its place before the message is checked in the raw
  // output.
  EXPECT_NE(machine().console_bytes().find("Saving Changes\r\n\aERROR: Write Failure\r\n"),
            std::string::npos);
}

TEST_F(SetupScreen, ReadOnlyInstallationFailsTheSaveAndKeepsTheFile) {
  write_config(local_config());
  const std::string before = read_file("RINGSEC.CFG");
  // Creating, renaming or removing a file needs write permission on its folder, which this mode
  // takes away. It also lets other users enter the folder, which the child needs after changing
  // its user.
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  // Root writes into any directory, so the save runs in a process of its
  // own as an ordinary user.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(100);
    int code = run_setup_with("AS");
    // Failures recorded in the child stay in its own memory, so the result travels as the exit
    // code. _exit also keeps the child from running the rest of the tests and the teardown.
    _exit(code == 3 && machine().row_text(22) == row("ERROR: Write Failure") ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  // Comes before the assertions, since a failing one leaves the function at once.
  chmod(dir_.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "100: could not become an ordinary user";
  EXPECT_EQ(read_file("RINGSEC.CFG"), before);
}

TEST_F(SetupScreen, IncompatibleFileEndsBeforeTheMenu) {
  write_config(new_config_record());  // magic 0
  EXPECT_EQ(run_setup_with(""), 1);
  EXPECT_NE(machine().console_bytes().find(
                "\a\r\nCONFIGURATION FILE IS INCOMPATIBLE! Please Delete RINGSEC.CFG and try "
                "again!\r\n"),
            std::string::npos);
  // Without the menu title in the output, the run is known to have ended before the menu was
  // drawn.
  EXPECT_EQ(machine().console_bytes().find("CONFIGURATION SETUP"), std::string::npos);
}

}  // namespace
}  // namespace ringsec
