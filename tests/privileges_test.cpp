// Who a program started as root becomes: the decision, and the change made
// by the real system calls in a child process (as root only).
#include "platform/privileges.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::OwnerPlan;
using Groups = std::vector<std::uint32_t>;

TEST(OwnerPlan, RootBecomesTheOwnerWithTheUsersGroupsAndTheFolders) {
  struct {
    const char* name;
    std::uint32_t euid, owner, group;
    std::optional<Groups> account;
    bool keep_clock;
    OwnerPlan::Step step;
    Groups groups;
  } cases[] = {
      {"not_root", 1000, 4242, 4243, Groups{4243}, true, OwnerPlan::AsStarted, {}},
      {"root_owned", 0, 0, 4243, Groups{0}, true, OwnerPlan::AsRoot, {}},
      {"owner", 0, 4242, 4243, Groups{4244, 4243}, false, OwnerPlan::AsOwner, {4243, 4244}},
      {"folder_group_added", 0, 4242, 4243, Groups{100}, false, OwnerPlan::AsOwner, {100, 4243}},
      {"no_passwd_entry", 0, 4250, 4251, std::nullopt, true, OwnerPlan::AsOwner, {4251}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnerPlan plan = platform::plan_owner_change(c.euid, c.owner, c.group, c.account, c.keep_clock);
    EXPECT_EQ(plan.step, c.step);
    EXPECT_EQ(plan.groups, c.groups);
    if (c.step == OwnerPlan::AsOwner) {
      EXPECT_EQ(plan.uid, c.owner);
      EXPECT_EQ(plan.gid, c.group);
      EXPECT_EQ(plan.keep_clock_capability, c.keep_clock);
    }
  }
}

// --- the real change, in a child process so the tests keep their root

class OwnerChange : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "changing user needs root";
    char templ[] = "/tmp/ringsec-owner-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // A user that no user database of a test machine names: its group only.
    ASSERT_EQ(chown(dir_.c_str(), 4250, 4251), 0);
    root_only_ = dir_ + "-root";
    ASSERT_EQ(mkdir(root_only_.c_str(), 0700), 0);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    if (!root_only_.empty()) std::filesystem::remove_all(root_only_);
  }
  // Runs `child` in a child process; its exit code, 0 for all well.
  template <typename Child>
  int in_child(Child child) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  }
  std::string dir_;
  std::string root_only_;  // a folder only root may write
};

// Takes CAP_SETUID out of the effective set: root that cannot change user.
bool drop_setuid_capability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_TO_INDEX(CAP_SETUID)].effective &= ~CAP_TO_MASK(CAP_SETUID);
  return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(OwnerChange, LeavesTheOwnerWithTheClocksCapabilityAtMost) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    EXPECT_EQ(in_child([&] {
                platform::OwnerChange change = platform::become_installation_owner(dir_, keep);
                if (!change || change.plan.step != OwnerPlan::AsOwner) return 1;
                uid_t r, e, s;
                if (getresuid(&r, &e, &s) != 0 || r != 4250 || e != 4250 || s != 4250) return 2;
                gid_t groups[4];
                if (getgroups(4, groups) != 1 || groups[0] != 4251 || getegid() != 4251) return 3;
                if (setuid(0) == 0) return 4;
                // The clock's capability alone: the owner's folder is all it may write.
                if (platform::holds_clock_capability() != keep) return 5;
                int fd = ::open((root_only_ + "/cron").c_str(), O_WRONLY | O_CREAT, 0644);
                if (fd >= 0 || errno != EACCES) return 6;
                return 0;
              }),
              0);
  }
}

TEST_F(OwnerChange, AChangeThatCannotBeMadeWholeIsAProblem) {
  EXPECT_EQ(in_child([&] {
              if (!drop_setuid_capability()) return 1;
              platform::OwnerChange change = platform::become_installation_owner(dir_, false);
              if (change) return 2;
              return change.problem.find("setresuid: Operation not permitted") != std::string::npos
                         ? 0
                         : 3;
            }),
            0);
}

TEST_F(OwnerChange, AnInstallationOwnedByRootIsUsedAsRoot) {
  ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);
  EXPECT_EQ(in_child([&] {
              platform::OwnerChange change = platform::become_installation_owner(dir_, false);
              return change && change.plan.step == OwnerPlan::AsRoot && geteuid() == 0 ? 0 : 1;
            }),
            0);
}

}  // namespace
