// RINGSEC.CFG: the record's bytes, loading in both modes, saving.
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/config_record.h"
#include "run/run_state.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

class ConfigFile : public testing::Installation {};

// The explicit length keeps zero bytes in the string, so comparisons cover terminators and padding
// as well as text.
std::string record_bytes(const ConfigRecord& record) {
  std::uint8_t bytes[CONFIG_RECORD_SIZE];
  encode_config(record, bytes);
  return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

TEST(ConfigRecordLayout, FieldsStandWhereTheFileHasThem) {
  ConfigRecord record = new_config_record();
  // A new record carries magic 0, so it is set here before encoding.
  record.magic = CONFIG_MAGIC;
  record.bbs_type = 3;
  std::strcpy(record.area_code, "613");
  std::strcpy(record.call_block_string, "P");
  record.reserved[99] = 0x55;
  std::string bytes = record_bytes(record);
  ASSERT_EQ(bytes.size(), 558u);
  // The 3 is the bbs_type set above; the 1 after it is the modem port that a new record starts
  // with.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xEC\x6A\x03\x01", 4));
  EXPECT_EQ(bytes.substr(4, 4), std::string("613\0", 4));
  EXPECT_EQ(bytes.substr(58, 14), std::string("C:\\RINGSEC.D1\0", 14));
  EXPECT_EQ(bytes.substr(208, 24), "Press [L] For Auto-Setup");
  EXPECT_EQ(bytes[408], 'P');
  // The reserved block starts at 458, so its index 99 lands on 557, the last byte of the 558.
  EXPECT_EQ(static_cast<unsigned char>(bytes[557]), 0x55);
}

// What load_config does with a file, in run mode.
struct LoadCase {
  const char* name;
  std::string file;  // empty name: no file at all
  // This flag alone decides whether a file is written: with an empty `file` and true, a
  // zero-length file is loaded.
  bool exists;
  int exit_code;  // -1: loads
  const char* console;
};

// Zeros after the two magic bytes. Below two bytes there is no room for the magic, so the result
// is left all zero.
std::string magic_file(std::size_t size) {
  std::string bytes(size, '\0');
  if (size >= 2) {
    bytes[0] = '\xEC';
    bytes[1] = '\x6A';
  }
  return bytes;
}

class LoadConfig : public testing::Installation, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadConfig, BehavesAsTheFileDeserves) {
  const LoadCase& c = GetParam();
  if (c.exists) write_file("RINGSEC.CFG", c.file);
  int code = run_to_exit([] {
    load_config();
    // Reached only if load_config returns, so -1 tells a normal load from its own exit with 1.
    platform::exit_process(-1);
  });
  EXPECT_EQ(code, c.exit_code);
  EXPECT_EQ(machine().console_bytes(), std::string(c.console));
}

const char* const MISSING =
    "\a\xFE ERROR:Could not find configuration file RINGSEC.CFG!\r\n\r\n"
    "Type \"RINGSEC SETUP\" to set-up configuration\r\n";
const char* const INCOMPATIBLE =
    "\a\r\nCONFIGURATION FILE IS INCOMPATIBLE! Please Delete RINGSEC.CFG!\r\n";

// Length alone does not refuse a file: 300 and 600 bytes load because the magic is right. With 0
// or 1 byte the magic is incomplete, and that gets the same message as a swapped one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadConfig,
    ::testing::Values(LoadCase{"missing", "", false, 1, MISSING},
                      LoadCase{"empty", "", true, 1, INCOMPATIBLE},
                      LoadCase{"magic_swapped", std::string("\x6A\xEC", 2) + std::string(556, '\0'),
                               true, 1, INCOMPATIBLE},
                      LoadCase{"zeroed", magic_file(558), true, -1, ""},
                      LoadCase{"short", magic_file(300), true, -1, ""},
                      LoadCase{"long", magic_file(600), true, -1, ""},
                      LoadCase{"one_byte", "\xEC", true, 1, INCOMPATIBLE}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ConfigFile, ShortFileReadsAsZeroBeyondItsEnd) {
  std::string bytes = magic_file(300);
  bytes[2] = 2;
  bytes[210] = 'T';  // inside time_template
  write_file("RINGSEC.CFG", bytes);
  load_config();
  EXPECT_EQ(config.bbs_type, 2);
  EXPECT_EQ(config.modem_port, 0);
  EXPECT_STREQ(config.time_template, "");  // the field starts at 208 with a zero
  EXPECT_STREQ(config.out_of_area_string, "");
  EXPECT_EQ(config.reserved[0], 0);
}

TEST_F(ConfigFile, OutOfRangeTypesAndPortsLoadAsTheyStand) {
  ConfigRecord record = local_config();
  record.bbs_type = 7;
  record.modem_port = 9;
  // Loading does not clamp or reject these values, so code that uses them cannot rely on
  // load_config for their range.
  write_config(record);
  load_config();
  EXPECT_EQ(config.bbs_type, 7);
  EXPECT_EQ(config.modem_port, 9);
}

TEST_F(ConfigFile, AFieldFilledToItsEndKeepsATerminator) {
  std::string bytes = magic_file(558);
  // 208 + 350 = 558, so every string field from the template on is full. Each holds 50 bytes and
  // the last becomes the terminator, which leaves 49 characters.
  std::memset(bytes.data() + 208, 'A', 350);  // no zero from the template to the end
  write_file("RINGSEC.CFG", bytes);
  load_config();
  EXPECT_EQ(std::strlen(config.time_template), 49u);
  EXPECT_EQ(std::strlen(config.call_block_string), 49u);
}

TEST_F(ConfigFile, SetupModeUsesTheDefaultsWhenTheFileIsMissing) {
  load_config_for_setup();
  EXPECT_EQ(config.modem_port, 1);
  EXPECT_EQ(config.bbs_type, 0);
  // The magic stays 0 in memory until save_config writes the file with it.
  EXPECT_EQ(config.magic, 0);
  EXPECT_STREQ(config.phone_log_path, "C:\\RINGSEC.D1");
  EXPECT_STREQ(config.time_template, "Press [L] For Auto-Setup");
  EXPECT_EQ(machine().console_bytes(), "");
}

TEST_F(ConfigFile, SetupModeRefusesAnIncompatibleFile) {
  // The size is right, so only the magic can cause the refusal. Setup mode words the message
  // differently from run mode.
  write_file("RINGSEC.CFG", std::string(558, '\x01'));
  EXPECT_EQ(run_to_exit([] { load_config_for_setup(); }), 1);
  EXPECT_EQ(machine().console_bytes(),
            "\a\r\nCONFIGURATION FILE IS INCOMPATIBLE! Please Delete RINGSEC.CFG and try "
            "again!\r\n");
}

TEST_F(ConfigFile, SavingKeepsTheReservedBytesAndWritesExactly558) {
  std::string bytes = magic_file(600);
  // The cast keeps the low eight bits: 458 gives 0xCA, 512 wraps to 0. The hundred values all
  // differ, so a shifted or cleared reserved block would show.
  for (int i = 458; i < 558; ++i) bytes[i] = static_cast<char>(i);
  bytes[300] = 'X';  // a byte after a terminator, kept as it stands
  write_file("RINGSEC.CFG", bytes);
  load_config_for_setup();
  save_config();
  std::string saved = read_file("RINGSEC.CFG");
  // Whole fields must survive the round trip, including what follows a terminator; the 42 bytes
  // past the record are dropped.
  EXPECT_EQ(saved, bytes.substr(0, 558));
}

TEST_F(ConfigFile, ANewRecordIsSavedWithTheMagic) {
  load_config_for_setup();
  save_config();
  std::string saved = read_file("RINGSEC.CFG");
  ASSERT_EQ(saved.size(), 558u);
  EXPECT_EQ(saved.substr(0, 2), "\xEC\x6A");
  EXPECT_EQ(saved.substr(458), std::string(100, '\0'));
}

TEST_F(ConfigFile, AFailedSaveLeavesTheFileAndExitsWith3) {
  // A directory of that name makes opening the file for writing fail.
  make_dir("RINGSEC.CFG");  // a directory where the file should be
  config = new_config_record();
  EXPECT_EQ(run_to_exit([] { save_config(); }), 3);
  EXPECT_EQ(machine().console_bytes(), "\aERROR: Write Failure\r\n");
  // Nothing may be written inside the directory either.
  EXPECT_FALSE(file_exists("RINGSEC.CFG/RINGSEC.CFG"));
}

}  // namespace
}  // namespace ringsec
