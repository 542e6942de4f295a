// A temporary installation directory with a test platform installed over
// it, and the run state reset: the ground of every scenario test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "config/config_record.h"
#include "platform/test_platform.h"

namespace ringsec::testing {

class Installation : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Paths below the installation directory.
  std::string path(const std::string& name) const;
  void write_file(const std::string& name, const std::string& bytes);
  std::string read_file(const std::string& name) const;
  bool file_exists(const std::string& name) const;
  void make_dir(const std::string& name);
  // Maps DOS drive C: to a folder of the installation (dosdevices/c:).
  void map_drive_c(const std::string& folder);

  // A LOCAL configuration with logs in the installation directory:
  // BBS.LOG and PHONE.LOG, area code 613, the ZyXel search strings.
  ConfigRecord local_config() const;
  void write_config(const ConfigRecord& record);

  // Runs `body` until the system ends the process, or ends the call, whose
  // work is then done as at the top of a run; returns the exit code. Fails
  // the test when the body returns instead.
  int run_to_exit(const std::function<void()>& body);

  platform::TestPlatform& machine() { return *machine_; }
  // A fresh machine for the next call on the same installation.
  void restart_machine();

  // One screening run: the program started with no argument.
  int run_call();

  std::string dir_;
  std::unique_ptr<platform::TestPlatform> machine_;
};

// Text as a byte string, for comparing with what reached a file or the
// caller ("\r\n" spelled out keeps expectations readable).
inline std::string bytes(const char* text) {
  return std::string(text);
}

}  // namespace ringsec::testing
