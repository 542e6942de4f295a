// The modem presets against what their devices send: the sysop picks a
// preset on the setup screen and saves it, then a call whose report the
// device wrote is screened with the saved configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "screening/program_entry.h"
#include "tests/support/installation.h"

namespace ringsec {
namespace {

struct DeviceReport {
  const char* name;
  char preset_key;  // on the presets screen
  // The report line as the capture program writes it: the device's
  // caller-ID message with byte FFh for each of its line breaks.
  const char* report;
  // The summary the call leaves in the BBS log.
  const char* summary;
  int exit_code;
};

class ModemPreset : public testing::Installation,
                    public ::testing::WithParamInterface<DeviceReport> {
 protected:
  // Search strings that no report holds, so that only the preset can match.
  void install() {
    ConfigRecord record = local_config();
    for (char* field : {record.time_template, record.name_string, record.long_distance_string,
                        record.out_of_area_string, record.call_block_string}) {
      std::strcpy(field, "~unset~");
    }
    write_config(record);
    map_drive_c("drive_c");
  }

  int choose_preset_and_save(char key) {
    machine().type_keys(std::string("L") + key + "S");
    return run_to_exit([] {
      char program[] = "ringsec";
      char setup[] = "SETUP";
      char* argv[] = {program, setup, nullptr};
      program_main(2, argv);
    });
  }
};

TEST_P(ModemPreset, ItsDevicesReportIsClassified) {
  const DeviceReport& d = GetParam();
  install();
  ASSERT_EQ(choose_preset_and_save(d.preset_key), 1);

  restart_machine();
  write_file("PHONE.LOG", std::string("earlier call\r\n") + d.report + "\r\n");
  machine().type_key('\r', 2500);  // in the countdown, after the probe
  EXPECT_EQ(run_call(), d.exit_code);
  EXPECT_EQ(read_file("BBS.LOG"), std::string("\r\n") + d.summary);
}

// Each device's number call, long-distance call, out-of-area call and
// blocked call, so that each of the five strings of its preset is used.
INSTANTIATE_TEST_SUITE_P(
    Devices, ModemPreset,
    ::testing::Values(DeviceReport{"ZyXel_local", '1',
                                   "TIME: 03-14 09:05\xFF"
                                   "CALLER NAME: JOHN DOE\xFF"
                                   "CALLER NUMBER: 5550123",
                                   "03/14 09:05 613-555-0123 JOHN DOE  *NEW*", 0},
                      DeviceReport{"ZyXel_long_distance", '1',
                                   "TIME: 11-30 22:47\xFF"
                                   "CALLER NAME: ACME WIDGETS\xFF"
                                   "CALLER NUMBER: 14165550199",
                                   "11/30 22:47 416-555-0199 *LONG-D* ACME WIDGETS  *NEW*", 0},
                      DeviceReport{"ZyXel_out_of_area", '1',
                                   "TIME: 07-04 18:00\xFF"
                                   "CALLER NUMBER: OUT-OF-AREA",
                                   "07/04 18:00 OUT-OF-AREA! UNKNOWN", 0},
                      DeviceReport{"ZyXel_private", '1',
                                   "TIME: 01-09 06:15\xFF"
                                   "CALLER NUMBER: PRIVACY",
                                   "01/09 06:15 *CALL-BLOCK*", 1},

                      DeviceReport{"Supra_local", '2',
                                   "DATE = 0314\xFF"
                                   "TIME = 0905\xFF"
                                   "NAME = JOHN DOE\xFF"
                                   "NMBR = 5550123",
                                   "03/14 09:05 613-555-0123 JOHN DOE  *NEW*", 0},
                      // The Supra marks a long-distance call with a message line, not
                      // with the 1 in front of the number.
                      DeviceReport{"Supra_long_distance", '2',
                                   "DATE = 1130\xFF"
                                   "TIME = 2247\xFF"
                                   "MESG = 1\xFF"
                                   "NAME = ACME WIDGETS\xFF"
                                   "NMBR = 4165550199",
                                   "11/30 22:47 416-555-0199 *LONG-D* ACME WIDGETS  *NEW*", 0},
                      DeviceReport{"Supra_number_with_a_1_is_not_long_distance", '2',
                                   "DATE = 1130\xFF"
                                   "TIME = 2247\xFF"
                                   "NAME = ACME WIDGETS\xFF"
                                   "NMBR = 14165550199",
                                   "11/30 22:47 416-555-0199 ACME WIDGETS  *NEW*", 0},
                      DeviceReport{"Supra_out_of_area", '2',
                                   "DATE = 0704\xFF"
                                   "TIME = 1800\xFF"
                                   "NMBR = O",
                                   "07/04 18:00 OUT-OF-AREA! UNKNOWN", 0},
                      DeviceReport{"Supra_private", '2',
                                   "DATE = 0109\xFF"
                                   "TIME = 0615\xFF"
                                   "NMBR = P",
                                   "01/09 06:15 *CALL-BLOCK*", 1},

                      DeviceReport{"USRobotics_local", '3',
                                   "DATE = 0314\xFF"
                                   "TIME = 0905\xFF"
                                   "NAME = JOHN DOE\xFF"
                                   "NMBR = 6135550123",
                                   "03/14 09:05 613-555-0123 JOHN DOE  *NEW*", 0},
                      DeviceReport{"USRobotics_long_distance", '3',
                                   "DATE = 1130\xFF"
                                   "TIME = 2247\xFF"
                                   "NAME = ACME WIDGETS\xFF"
                                   "NMBR = 14165550199",
                                   "11/30 22:47 416-555-0199 *LONG-D* ACME WIDGETS  *NEW*", 0},
                      DeviceReport{"USRobotics_out_of_area", '3',
                                   "DATE = 0704\xFF"
                                   "TIME = 1800\xFF"
                                   "NMBR = O",
                                   "07/04 18:00 OUT-OF-AREA! UNKNOWN", 0},
                      DeviceReport{"USRobotics_private", '3',
                                   "DATE = 0109\xFF"
                                   "TIME = 0615\xFF"
                                   "NMBR = P",
                                   "01/09 06:15 *CALL-BLOCK*", 1},

                      // The CID Box sends its fields without labels, one a line: the
                      // name between the first two breaks, a mark on a line of its own.
                      DeviceReport{"CID_Box_local", '4',
                                   "03/14 09:05\xFF"
                                   "JOHN DOE\xFF"
                                   "5550123",
                                   "03/14 09:05 613-555-0123 JOHN DOE  *NEW*", 0},
                      DeviceReport{"CID_Box_long_distance", '4',
                                   "11/30 22:47\xFF"
                                   "ACME WIDGETS\xFF"
                                   "4165550199\xFF"
                                   "\xFF"
                                   "L",
                                   "11/30 22:47 416-555-0199 *LONG-D* ACME WIDGETS  *NEW*", 0},
                      DeviceReport{"CID_Box_out_of_area", '4',
                                   "07/04 18:00\xFF"
                                   "\xFF"
                                   "O",
                                   "07/04 18:00 OUT-OF-AREA! UNKNOWN", 0},
                      DeviceReport{"CID_Box_private", '4',
                                   "01/09 06:15\xFF"
                                   "\xFF"
                                   "P",
                                   "01/09 06:15 *CALL-BLOCK*", 1}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ringsec
