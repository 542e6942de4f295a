#include "config/config_file.h"

#include <cstdint>
#include <cstring>

#include "config/config_record.h"
#include "platform/platform.h"
#include "run/call_end.h"
#include "run/exit_codes.h"
#include "run/run_state.h"
#include "term/output.h"

namespace ringsec {

ConfigRead read_config_file(platform::OpenResult opened) {
  ConfigRead read;
  if (!opened) {
    read.fault = ConfigRead::NotOpened;
    read.why = opened.error;
    return read;
  }
  // Fields beyond the end of a short file read as zero.
  std::uint8_t bytes[CONFIG_RECORD_SIZE] = {};
  opened.file->read(bytes, sizeof bytes);
  decode_config(bytes, read.record);
  if (read.record.magic != CONFIG_MAGIC) read.fault = ConfigRead::Incompatible;
  return read;
}

namespace {

// RINGSEC.CFG of the installation, into `config` where it loads.
ConfigRead read_into_config() {
  ConfigRead read = read_config_file(platform::current().open_file(
      CONFIG_FILE_NAME, platform::OpenMode::ReadBinary, platform::Sharing::DenyWrite));
  if (read.fault == ConfigRead::None) config = read.record;
  return read;
}

}  // namespace

void load_config() {
  ConfigRead read = read_into_config();
  if (read.fault == ConfigRead::NotOpened) {
    local_open_error(read.why, "\a\xFE ERROR:Could not find configuration file RINGSEC.CFG!\n\n");
    local_puts(USAGE_LINE);
    throw CallEnded::exit(EXIT_CALL_ENDED, "RINGSEC.CFG cannot be opened");
  }
  if (read.fault == ConfigRead::Incompatible) {
    local_error("\a\nCONFIGURATION FILE IS INCOMPATIBLE! Please Delete RINGSEC.CFG!\n");
    throw CallEnded::exit(EXIT_CALL_ENDED, "RINGSEC.CFG is not a RINGSEC configuration");
  }
}

void load_config_for_setup() {
  ConfigRead read = read_into_config();
  if (read.fault == ConfigRead::NotOpened) config = new_config_record();
  if (read.fault == ConfigRead::Incompatible) {
    local_error(
        "\a\nCONFIGURATION FILE IS INCOMPATIBLE! Please Delete RINGSEC.CFG and try again!\n");
    throw CallEnded::exit(EXIT_CALL_ENDED, "RINGSEC.CFG is not a RINGSEC configuration");
  }
}

void save_config() {
  config.magic = CONFIG_MAGIC;
  std::uint8_t bytes[CONFIG_RECORD_SIZE];
  encode_config(config, bytes);
  platform::OpenResult opened = platform::current().open_file(
      CONFIG_FILE_NAME, platform::OpenMode::ReplaceBinary, platform::Sharing::DenyWrite);
  // A write that did not reach the disk is a failure as much as an open
  // that failed: the old file then stays in place untouched.
  if (opened && opened.file->write(bytes, sizeof bytes) && opened.file->commit()) return;
  opened.file.reset();
  local_error("\aERROR: Write Failure\n");
  throw CallEnded::exit(EXIT_BAD_ARGUMENT, "RINGSEC.CFG could not be written");
}

}  // namespace ringsec
