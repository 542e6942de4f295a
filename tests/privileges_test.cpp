// Who a program started as root becomes: the decision, and the change made
// by the real system calls in a child process (as root only), from the
// installation opened once; for an installation of root's, the check that
// nobody else can steer it.
#include "platform/privileges.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::OwnerAccount;
using platform::OwnerPlan;
using Groups = std::vector<std::uint32_t>;

TEST(OwnerPlan, RootBecomesTheOwnerWithTheOwnersOwnGroupsAlone) {
  struct {
    const char* name;
    std::uint32_t euid, owner, folder_group;
    std::optional<OwnerAccount> account;
    bool keep_clock;
    OwnerPlan::Step step;
    std::uint32_t gid;
    Groups groups;
  } cases[] = {
      {"not_root", 1000, 4242, 4243, OwnerAccount{4243, {4243}}, true, OwnerPlan::AsStarted, 0, {}},
      {"root_owned", 0, 0, 4243, std::nullopt, true, OwnerPlan::AsRoot, 4243, {}},
      {"owner",
       0,
       4242,
       4243,
       OwnerAccount{4243, {4244, 4243}},
       false,
       OwnerPlan::AsOwner,
       4243,
       {4243, 4244}},
      // The folder is in a group the owner is a member of: that group.
      {"member_of_the_folders_group",
       0,
       4242,
       100,
       OwnerAccount{4243, {4243, 100}},
       false,
       OwnerPlan::AsOwner,
       100,
       {100, 4243}},
      // "chown bbs" leaves the group root: root's group is not the owner's.
      {"folder_left_in_roots_group",
       0,
       4242,
       0,
       OwnerAccount{4243, {4243}},
       false,
       OwnerPlan::AsOwner,
       4243,
       {4243}},
      {"own_group_not_listed",
       0,
       4242,
       4243,
       OwnerAccount{4243, {}},
       false,
       OwnerPlan::AsOwner,
       4243,
       {4243}},
      {"no_account", 0, 4250, 4251, std::nullopt, true, OwnerPlan::NoAccount, 4251, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnerPlan plan =
        platform::plan_owner_change(c.euid, c.owner, c.folder_group, c.account, c.keep_clock);
    EXPECT_EQ(plan.step, c.step);
    EXPECT_EQ(plan.groups, c.groups);
    if (c.step == OwnerPlan::AsOwner) {
      EXPECT_EQ(plan.uid, c.owner);
      EXPECT_EQ(plan.gid, c.gid);
      EXPECT_EQ(plan.keep_clock_capability, c.keep_clock);
    }
  }
}

TEST(RootInstallationProblem, OnlyAFolderAndConfigurationOfRootsAloneSteerRoot) {
  using S = platform::StatSummary;
  const std::uint32_t dir = S_IFDIR, file = S_IFREG;
  struct {
    const char* name;
    S folder;
    std::optional<S> config;
    const char* problem;  // "" for none
  } cases[] = {
      {"sound", {0, dir | 0755}, S{0, file | 0644}, ""},
      {"no_configuration", {0, dir | 0755}, std::nullopt, ""},
      {"folder_of_a_user",
       {4242, dir | 0755},
       S{0, file | 0644},
       "/i is owned by user 4242, not root"},
      {"folder_group_writable", {0, dir | 0775}, S{0, file | 0644}, "/i is writable by its group"},
      {"folder_sticky_is_no_excuse",
       {0, dir | 01777},
       S{0, file | 0644},
       "/i is writable by its group"},
      {"config_of_a_user",
       {0, dir | 0755},
       S{4242, file | 0600},
       "/i/RINGSEC.CFG is owned by user 4242, not root"},
      {"config_writable_by_others",
       {0, dir | 0755},
       S{0, file | 0646},
       "/i/RINGSEC.CFG is writable by others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::root_installation_problem("/i", c.folder, "/i/RINGSEC.CFG",
                                                  c.config ? &*c.config : nullptr),
              c.problem);
  }
}

// --- the real change, in a child process so the tests keep their root

class OwnerChange : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "changing user needs root";
    // An account every Debian machine has, with a group of its own.
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    owner_ = nobody->pw_uid;
    owner_group_ = nobody->pw_gid;
    char templ[] = "/tmp/ringsec-owner-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    ASSERT_EQ(chown(dir_.c_str(), owner_, owner_group_), 0);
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
  platform::OwnerChange become(bool keep_clock) {
    installation_ = platform::Installation::open(dir_);
    return platform::become_installation_owner(installation_, keep_clock);
  }
  std::string dir_;
  std::string root_only_;  // a folder only root may write
  uid_t owner_ = 0;
  gid_t owner_group_ = 0;
  platform::Installation installation_;
};

// Takes CAP_SETUID out of the effective set: root that cannot change user.
bool drop_setuid_capability() {
  // Version 3 of the interface spreads the capabilities over two 32-bit elements, hence the array
  // of two. Process id 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  // The current sets are read first, so that writing them back changes this one bit and keeps the
  // other capabilities.
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // CAP_SETUID is number 7, so the index is 0 and the mask 0x80. Only the effective set loses it,
  // which is the set the kernel consults when a user change is asked for.
  data[CAP_TO_INDEX(CAP_SETUID)].effective &= ~CAP_TO_MASK(CAP_SETUID);
  return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(OwnerChange, LeavesTheOwnerWithTheClocksCapabilityAtMost) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    EXPECT_EQ(in_child([&] {
                platform::OwnerChange change = become(keep);
                if (!change || change.plan.step != OwnerPlan::AsOwner) return 1;
                uid_t r, e, s;
                if (getresuid(&r, &e, &s) != 0 || r != owner_ || e != owner_ || s != owner_) {
                  return 2;
                }
                if (getegid() != owner_group_) return 3;
                if (setuid(0) == 0) return 4;
                // The clock's capability alone: the owner's folder is all it may write.
                if (platform::holds_clock_capability() != keep) return 5;
                int fd = ::open((root_only_ + "/cron").c_str(), O_WRONLY | O_CREAT, 0644);
                if (fd >= 0 || errno != EACCES) return 6;
                // Moved into the folder that was opened.
                char here[4096];
                if (getcwd(here, sizeof here) == nullptr || dir_ != here) return 7;
                return 0;
              }),
              0);
  }
}

// A folder handed to its user with "chown", its group left root's: the
// process gets none of root's group.
TEST_F(OwnerChange, AFolderInRootsGroupGivesNoneOfRootsGroup) {
  ASSERT_EQ(chown(dir_.c_str(), owner_, 0), 0);
  EXPECT_EQ(in_child([&] {
              platform::OwnerChange change = become(false);
              if (!change) return 1;
              if (getegid() == 0 || getgid() == 0) return 2;
              gid_t groups[64];
              int n = getgroups(64, groups);
              for (int i = 0; i < n; ++i) {
                if (groups[i] == 0) return 3;
              }
              return 0;
            }),
            0);
}

TEST_F(OwnerChange, AnOwnerWithoutAnAccountIsNotBecome) {
  // A user that no user database of a test machine names.
  ASSERT_EQ(chown(dir_.c_str(), 4250, 4251), 0);
  EXPECT_EQ(in_child([&] {
              platform::OwnerChange change = become(false);
              if (change || change.plan.step != OwnerPlan::NoAccount) return 1;
              if (geteuid() != 0) return 2;  // nothing changed, and the program stops
              return change.problem.find("user 4250, has no account") != std::string::npos ? 0 : 3;
            }),
            0);
}

TEST_F(OwnerChange, AChangeThatCannotBeMadeWholeIsAProblem) {
  EXPECT_EQ(in_child([&] {
              if (!drop_setuid_capability()) return 1;
              platform::OwnerChange change = become(false);
              if (change) return 2;
              return change.problem.find("setresuid: Operation not permitted") != std::string::npos
                         ? 0
                         : 3;
            }),
            0);
}

// The folder that was opened is the one decided on and used, whatever
// its name leads to afterwards.
TEST_F(OwnerChange, TheFolderOpenedIsTheOneUsed) {
  namespace fs = std::filesystem;
  EXPECT_EQ(in_child([&] {
              installation_ = platform::Installation::open(dir_);
              // The name now leads to a folder of root's.
              const std::string moved = dir_ + "-moved";
              if (rename(dir_.c_str(), moved.c_str()) != 0) return 1;
              if (symlink(root_only_.c_str(), dir_.c_str()) != 0) return 2;
              platform::OwnerChange change =
                  platform::become_installation_owner(installation_, false);
              int code = 0;
              if (!change || change.plan.step != OwnerPlan::AsOwner) code = 3;
              char here[4096];
              if (code == 0 && (getcwd(here, sizeof here) == nullptr || moved != here)) code = 4;
              return code;
            }),
            0);
  fs::remove(dir_);
  fs::rename(dir_ + "-moved", dir_);
}

TEST_F(OwnerChange, AnInstallationOwnedByRootIsUsedAsRootFindingPathsAsRootAlone) {
  ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);
  EXPECT_EQ(in_child([&] {
              platform::OwnerChange change = become(false);
              if (!change || change.plan.step != OwnerPlan::AsRoot || geteuid() != 0) return 1;
              return installation_.trust() == platform::PathTrust::RootAlone ? 0 : 2;
            }),
            0);
}

// An installation of root's on disk, then its folder or RINGSEC.CFG handed
// to someone else: root does not use it. What the paths of RINGSEC.CFG
// pass through is checked as each is found (dos_path_test).
TEST_F(OwnerChange, AnInstallationOfRootsThatAnotherCanSteerIsAProblem) {
  namespace fs = std::filesystem;
  const std::string config = dir_ + "/RINGSEC.CFG";
  struct {
    const char* name;
    void (*spoil)(const std::string& dir, const std::string& elsewhere);
    std::string problem;  // "" for none; else what it ends with
  } cases[] = {
      {"sound", [](const std::string&, const std::string&) {}, ""},
      {"config_of_a_user",
       [](const std::string& dir, const std::string&) {
         ASSERT_EQ(chown((dir + "/RINGSEC.CFG").c_str(), 4250, 0), 0);
       },
       ": " + config + " is owned by user 4250, not root"},
      {"config_found_in_small_letters",
       [](const std::string& dir, const std::string&) {
         fs::rename(dir + "/RINGSEC.CFG", dir + "/ringsec.cfg");
         ASSERT_EQ(chmod((dir + "/ringsec.cfg").c_str(), 0666), 0);
       },
       ": " + dir_ + "/ringsec.cfg is writable by its group"},
      {"config_a_link_to_a_device",
       [](const std::string& dir, const std::string&) {
         fs::remove(dir + "/RINGSEC.CFG");
         fs::create_symlink("/dev/zero", dir + "/RINGSEC.CFG");
       },
       ""},
      // A link of root's to a file of root's is root's alone.
      {"config_a_link_of_roots",
       [](const std::string& dir, const std::string& elsewhere) {
         fs::remove(dir + "/RINGSEC.CFG");
         fs::create_symlink(elsewhere + "/CFG", dir + "/RINGSEC.CFG");
       },
       ""},
      {"config_a_link_of_a_user",
       [](const std::string& dir, const std::string& elsewhere) {
         fs::remove(dir + "/RINGSEC.CFG");
         fs::create_symlink(elsewhere + "/CFG", dir + "/RINGSEC.CFG");
         ASSERT_EQ(lchown((dir + "/RINGSEC.CFG").c_str(), 4250, 4251), 0);
       },
       ": the link RINGSEC.CFG is owned by user 4250"},
      {"folder_group_writable",
       [](const std::string& dir, const std::string&) { ASSERT_EQ(chmod(dir.c_str(), 0770), 0); },
       ": " + dir_ + " is writable by its group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::remove_all(root_only_);
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(root_only_.c_str(), 0755), 0);
    std::ofstream(config) << "configuration";
    std::ofstream(root_only_ + "/CFG") << "configuration";
    ASSERT_EQ(chmod(config.c_str(), 0644), 0);
    ASSERT_EQ(chmod((root_only_ + "/CFG").c_str(), 0644), 0);
    c.spoil(dir_, root_only_);
    int code = in_child([&] {
      platform::OwnerChange change = become(false);
      if (change.plan.step != OwnerPlan::AsRoot || geteuid() != 0) return 1;
      if (c.problem.empty()) return change ? 0 : (std::puts(change.problem.c_str()), 2);
      if (change) return 3;
      const std::string& said = change.problem;
      bool named = said.rfind("an installation of root's", 0) == 0 &&
                   said.size() > c.problem.size() &&
                   said.compare(said.size() - c.problem.size(), c.problem.size(), c.problem) == 0;
      if (!named) std::puts(said.c_str());
      return named ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
  }
}

}  // namespace
