/*
 * Moves the global `config` between memory and RINGSEC.CFG. Both loaders share one reader, which
 * decodes into `config` and reports the outcome. They differ in what they make of a failure: run
 * mode ends on both kinds, setup mode just on a wrong magic. Saving stamps the magic, encodes the
 * record and counts as done once the write is committed.
 */
#include "config/config_file.h"

#include <cstdint>
#include <cstring>

#include "config/config_record.h"
#include "platform/platform.h"
#include "run/exit_codes.h"
#include "run/run_state.h"
#include "term/output.h"

namespace ringsec {
namespace {

enum class LoadResult { Loaded, NotOpened, Incompatible };

// `config` is untouched on NotOpened but already overwritten on Incompatible, because the magic is
// judged after decoding. `why` is filled in on NotOpened alone.
LoadResult read_config_file(platform::Fault* why = nullptr) {
  platform::OpenResult opened = platform::current().open_file(
      CONFIG_FILE_NAME, platform::OpenMode::ReadBinary, platform::Sharing::DenyWrite);
  if (!opened) {
    if (why != nullptr) *why = opened.error;
    return LoadResult::NotOpened;
  }
  // Fields beyond the end of a short file read as zero.
  std::uint8_t bytes[CONFIG_RECORD_SIZE] = {};
  opened.file->read(bytes, sizeof bytes);
  opened.file.reset();
  decode_config(bytes, config);
  return config.magic == CONFIG_MAGIC ? LoadResult::Loaded : LoadResult::Incompatible;
}

}  // namespace

void load_config() {
  platform::Fault why;
  switch (read_config_file(&why)) {
    case LoadResult::Loaded:
      return;
    case LoadResult::NotOpened:
      local_open_error(why, "\a\xFE ERROR:Could not find configuration file RINGSEC.CFG!\n\n");
      local_puts(USAGE_LINE);
      break;
    case LoadResult::Incompatible:
      local_error("\a\nCONFIGURATION FILE IS INCOMPATIBLE! Please Delete RINGSEC.CFG!\n");
      break;
  }
  platform::exit_process(EXIT_CALL_ENDED);
}

// An incompatible file ends setup instead of giving defaults, since a later save would then
// replace that file.
void load_config_for_setup() {
  switch (read_config_file()) {
    case LoadResult::Loaded:
      return;
    case LoadResult::NotOpened:
      config = new_config_record();
      return;
    case LoadResult::Incompatible:
      local_error(
          "\a\nCONFIGURATION FILE IS INCOMPATIBLE! Please Delete RINGSEC.CFG and try again!\n");
      platform::exit_process(EXIT_CALL_ENDED);
  }
}

void save_config() {
  // A record from new_config_record still has magic 0 and encode_config copies whatever it finds,
  // so without this the saved file would be refused on loading.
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
  platform::exit_process(EXIT_BAD_ARGUMENT);
}

}  // namespace ringsec
