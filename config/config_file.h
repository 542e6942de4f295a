// Loading and saving RINGSEC.CFG in the installation directory.
#pragma once

#include "platform/dos_file.h"
#include "run/config_layout.h"

namespace ringsec {

inline constexpr const char* CONFIG_FILE_NAME = "RINGSEC.CFG";
inline constexpr const char* USAGE_LINE = "Type \"RINGSEC SETUP\" to set-up configuration\n";

// The record of RINGSEC.CFG, read from the file as opened (read-only,
// deny-write) by whoever reads it: its first block, a short file reading
// as zero past its end. The global `config` is left alone.
struct ConfigRead {
  enum Fault { None, NotOpened, Incompatible } fault = None;
  platform::Fault why;    // why it was not opened
  ConfigRecord record{};  // as read, also when it is incompatible
};
ConfigRead read_config_file(platform::OpenResult opened);

// Run mode: loads the record into `config`, or reports the fault on the
// local screen and ends the run with 1 (CallEnded::exit). A short file
// whose magic is right loads, the rest reading as zero; a long one loads
// its first block.
void load_config();
// Setup mode: as load_config, but a file that cannot be opened gives the
// new-record defaults without a message.
void load_config_for_setup();
// Setup mode: writes `config` with the magic set. On failure it reports
// "Write Failure" and ends the run with 3; the file stays as it was.
void save_config();

}  // namespace ringsec
