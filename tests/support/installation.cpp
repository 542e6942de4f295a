/*
 * Gives each test a temporary folder, a TestPlatform over it and a fresh run state, and removes
 * them afterwards. Tests put files into the folder, start the program through run_call or
 * run_to_exit, and read back what it left. The installed platform is a plain pointer to the object
 * machine_ owns, so a new machine must be installed as soon as it replaces the old one.
 */
#include "tests/support/installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "run/run_state.h"
#include "screening/call_end.h"
#include "screening/program_entry.h"

namespace ringsec::testing {

void Installation::SetUp() {
  char templ[] = "/tmp/ringsec-test-XXXXXX";
  // mkdtemp writes the final name into the array, which is why it is not a literal. On failure the
  // assertion ends the setup before a machine is made.
  ASSERT_NE(mkdtemp(templ), nullptr);
  dir_ = templ;
  machine_ = std::make_unique<platform::TestPlatform>(dir_);
  platform::install(machine_.get());
  reset_run_state();
}

void Installation::TearDown() {
  reset_run_state();  // closes the logs before their folder goes
  // The pointer is withdrawn before the machine it names is destroyed.
  platform::install(nullptr);
  machine_.reset();
  std::error_code ignored;
  // A test may have left the folder read-only, which would block the removal. The error_code forms
  // report failures without throwing.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

std::string Installation::path(const std::string& name) const {
  return dir_ + "/" + name;
}

void Installation::write_file(const std::string& name, const std::string& bytes) {
  // Makes the parent folders too, so a name may contain subfolders.
  std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Installation::read_file(const std::string& name) const {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(path(name), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Installation::file_exists(const std::string& name) const {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone still counts as existing.
  return lstat(path(name).c_str(), &st) == 0;
}

void Installation::make_dir(const std::string& name) {
  std::filesystem::create_directories(path(name));
}

void Installation::map_drive_c(const std::string& folder) {
  make_dir(folder);
  make_dir("dosdevices");
  // Throws if the link is already there, so a test can map the drive once.
  std::filesystem::create_directory_symlink(path(folder), path("dosdevices/c:"));
}

ConfigRecord Installation::local_config() const {
  ConfigRecord record = new_config_record();
  record.magic = CONFIG_MAGIC;
  record.modem_port = 0;
  std::strcpy(record.area_code, "613");
  std::strcpy(record.bbs_log_path, "BBS.LOG");
  std::strcpy(record.phone_log_path, "PHONE.LOG");
  std::strcpy(record.text_dir, "TEXT");
  std::strcpy(record.user_dir, "USERS");
  std::strcpy(record.time_template, "TIME: @1-@2 @3:@4");
  std::strcpy(record.name_string, "CALLER NAME: ");
  std::strcpy(record.long_distance_string, "CALLER NUMBER: 1");
  std::strcpy(record.out_of_area_string, "NUMBER: OUT-OF-AREA");
  std::strcpy(record.call_block_string, "NUMBER: PRIVACY");
  return record;
}

void Installation::write_config(const ConfigRecord& record) {
  std::uint8_t bytes[CONFIG_RECORD_SIZE];
  encode_config(record, bytes);
  write_file("RINGSEC.CFG", std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
}

void Installation::restart_machine() {
  // The run state is reset while the old machine still exists. The folder and its files stay for
  // the next call.
  reset_run_state();
  machine_ = std::make_unique<platform::TestPlatform>(dir_);
  platform::install(machine_.get());
}

int Installation::run_call() {
  return run_to_exit([] {
    char name[] = "ringsec";
    char* argv[] = {name, nullptr};
    program_main(1, argv);
  });
}

int Installation::run_to_exit(const std::function<void()>& body) {
  // Two levels are needed because exit_process throws from inside the CallEnded handler, and a
  // handler beside it on the same try would not catch that. The outer one turns both ways of
  // ending into an exit code.
  try {
    try {
      body();
    } catch (const CallEnded& end) {
      // As the top of a run ends a call: its work, then the exit.
      platform::exit_process(end_call(end));
    }
  } catch (const platform::ProcessExit& exit) {
    return exit.code;
  }
  ADD_FAILURE() << "the system returned instead of ending the process";
  return -1;
}

}  // namespace ringsec::testing
