// Who a program started as root becomes: the decision, and the change made
// by the real system calls in a child process (as root only); for an
// installation of root's, the check that nobody else can steer it.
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
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::InstallationEntry;
using platform::OwnerPlan;
using Groups = std::vector<std::uint32_t>;

// The decision is computed from the arguments alone, so this test needs neither root nor real
// accounts. The expected groups are the account's own plus the folder's, in ascending order and
// without repeats: {4244, 4243} with folder group 4243 gives {4243, 4244}, and {100} gives {100,
// 4243}.
TEST(OwnerPlan, RootBecomesTheOwnerWithTheUsersGroupsAndTheFolders) {
  struct {
    const char* name;
    std::uint32_t euid, owner, group;
    // The groups of the owner's account; nullopt stands for an owner without a passwd entry, who
    // then gets the folder's group alone, as 4251 does below.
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
    // The ids and the capability flag are compared only when a change of user is planned. For the
    // other two steps the test fixes nothing about them, even though keep_clock is passed as true
    // there.
    if (c.step == OwnerPlan::AsOwner) {
      EXPECT_EQ(plan.uid, c.owner);
      EXPECT_EQ(plan.gid, c.group);
      EXPECT_EQ(plan.keep_clock_capability, c.keep_clock);
    }
  }
}

// Each entry carries the outcome of a file check as plain data, so no case touches the disk. A
// missing configuration, dosdevices folder or drive target is no problem, while a missing
// installation folder is. The sticky bit excuses an ancestor, since others cannot rename or remove
// what they do not own there, but not the other kinds of folder, where creating a file is enough
// to interfere.
TEST(InstallationProblem, OnlyWhatRootAloneMayWriteSteersRoot) {
  using R = InstallationEntry;
  // File type bits, joined with the permissions as in st_mode. The type matters for the
  // configuration: a device or a fifo passes with mode 0666, whereas a regular file with a write
  // bit for others fails.
  const std::uint32_t dir = S_IFDIR, file = S_IFREG, dev = S_IFCHR, fifo = S_IFIFO;
  struct {
    const char* name;
    // In order: the kind, the path, the errno of the check (0 when it succeeded), the owner, the
    // mode, and whether the path itself is a link.
    InstallationEntry entry;
    const char* problem;  // "" for none
  } cases[] = {
      {"folder", {R::Folder, "/i", 0, 0, dir | 0755, false}, ""},
      {"folder_of_a_user",
       {R::Folder, "/i", 0, 4242, dir | 0755, false},
       "/i is owned by user 4242, not root"},
      {"folder_group_writable",
       {R::Folder, "/i", 0, 0, dir | 0775, false},
       "/i is writable by its group"},
      {"folder_sticky_is_no_excuse",
       {R::Folder, "/i", 0, 0, dir | 01777, false},
       "/i is writable by its group"},
      {"folder_missing",
       {R::Folder, "/i", ENOENT, 0, 0, false},
       "/i cannot be checked: No such file or directory"},
      {"ancestor", {R::Ancestor, "/srv", 0, 0, dir | 0755, false}, ""},
      {"ancestor_as_tmp", {R::Ancestor, "/tmp", 0, 0, dir | 01777, false}, ""},
      {"ancestor_writable_by_others",
       {R::Ancestor, "/srv", 0, 0, dir | 0757, false},
       "/srv is writable by others"},
      {"ancestor_sticky_of_a_user",
       {R::Ancestor, "/home/bbs", 0, 1000, dir | 01777, false},
       "/home/bbs is owned by user 1000, not root"},
      {"ancestor_unreadable",
       {R::Ancestor, "/srv", EACCES, 0, 0, false},
       "/srv cannot be checked: Permission denied"},
      {"config", {R::Configuration, "/i/RINGSEC.CFG", 0, 0, file | 0644, false}, ""},
      {"config_missing", {R::Configuration, "/i/RINGSEC.CFG", ENOENT, 0, 0, false}, ""},
      {"config_of_a_user",
       {R::Configuration, "/i/RINGSEC.CFG", 0, 4242, file | 0600, false},
       "/i/RINGSEC.CFG is owned by user 4242, not root"},
      {"config_writable_by_others",
       {R::Configuration, "/i/RINGSEC.CFG", 0, 0, file | 0646, false},
       "/i/RINGSEC.CFG is writable by others"},
      {"config_a_link",
       {R::Configuration, "/i/RINGSEC.CFG", 0, 0, file | 0644, true},
       "/i/RINGSEC.CFG is a link"},
      {"config_a_link_to_a_device",
       {R::Configuration, "/i/RINGSEC.CFG", 0, 0, dev | 0666, true},
       ""},
      {"config_a_fifo", {R::Configuration, "/i/RINGSEC.CFG", 0, 4242, fifo | 0666, false}, ""},
      {"config_a_link_to_nothing", {R::Configuration, "/i/RINGSEC.CFG", ENOENT, 0, 0, true}, ""},
      {"config_unreadable",
       {R::Configuration, "/i/RINGSEC.CFG", ELOOP, 0, 0, false},
       "/i/RINGSEC.CFG cannot be checked: Too many levels of symbolic links"},
      {"dosdevices_missing", {R::DosDevices, "/i/dosdevices", ENOENT, 0, 0, false}, ""},
      {"dosdevices_of_a_user",
       {R::DosDevices, "/i/dosdevices", 0, 4242, dir | 0755, false},
       "/i/dosdevices is owned by user 4242, not root"},
      {"dosdevices_sticky",
       {R::DosDevices, "/i/dosdevices", 0, 0, dir | 01777, false},
       "/i/dosdevices is writable by its group"},
      {"drive", {R::Drive, "/i/dosdevices/c:", 0, 0, dir | 0755, false}, ""},
      {"drive_leads_nowhere", {R::Drive, "/i/dosdevices/d:", ENOENT, 0, 0, false}, ""},
      {"drive_of_a_user",
       {R::Drive, "/i/dosdevices/C:", 0, 4242, dir | 0700, false},
       "the folder that /i/dosdevices/C: leads to is owned by user 4242, not root"},
      {"drive_writable_by_others",
       {R::Drive, "/i/dosdevices/c:", 0, 0, dir | 01757, false},
       "the folder that /i/dosdevices/c: leads to is writable by others"},
      {"drive_in_a_loop",
       {R::Drive, "/i/dosdevices/c:", ELOOP, 0, 0, false},
       "the folder that /i/dosdevices/c: leads to cannot be checked: Too many levels of "
       "symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole message must match. Where both write bits are set, the group is the one named:
    // 01777 on a folder gives "writable by its group", while 0757 gives "writable by others".
    EXPECT_EQ(platform::installation_problem({c.entry}), c.problem);
  }
  // The first entry that fails is the one named.
  EXPECT_EQ(platform::installation_problem({{R::Folder, "/i", 0, 0, dir | 0755, false},
                                            {R::Ancestor, "/srv", 0, 0, dir | 0757, false},
                                            {R::Folder, "/i", 0, 0, dir | 0777, false}}),
            "/srv is writable by others");
}

// --- the real change, in a child process so the tests keep their root

class OwnerChange : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, but TearDown still runs.
  // Each path is therefore stored in its member for removal, and stays empty if it was never
  // reached.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "changing user needs root";
    // A writable array, because mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/ringsec-owner-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // A user that no user database of a test machine names: its group only.
    ASSERT_EQ(chown(dir_.c_str(), 4250, 4251), 0);
    // A sibling of the installation, not a folder inside it, so that handing dir_ to another user
    // gives no access to it. It inherits the unique part of the name from mkdtemp.
    root_only_ = dir_ + "-root";
    ASSERT_EQ(mkdir(root_only_.c_str(), 0700), 0);
  }
  // Runs in the parent, which is still root and can remove folders given to user 4250. remove_all
  // deletes symbolic links themselves and does not follow them, so targets such as /dev/zero are
  // untouched.
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    if (!root_only_.empty()) std::filesystem::remove_all(root_only_);
  }
  // Runs `child` in a child process; its exit code, 0 for all well.
  template <typename Child>
  int in_child(Child child) {
    // Empties the buffer before the fork, so the child does not inherit a copy of pending output
    // that it could print a second time.
    std::fflush(stdout);
    pid_t pid = fork();
    // _exit ends the child without exit handlers or static destructors, and the child never
    // returns into the test framework. The lambda's result becomes the exit code, so it must fit
    // in 8 bits.
    if (pid == 0) _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 100, which is apart from the small codes that the lambdas
    // return for their own failures.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  }
  std::string dir_;
  std::string root_only_;  // a folder only root may write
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
  // Each value gets a child of its own, because a process that has given up root cannot return to
  // it for a second round.
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    EXPECT_EQ(in_child([&] {
                platform::OwnerChange change = platform::become_installation_owner(dir_, keep);
                if (!change || change.plan.step != OwnerPlan::AsOwner) return 1;
                uid_t r, e, s;
                // All three ids must have changed: a saved id still at 0 would let the process
                // take root back.
                if (getresuid(&r, &e, &s) != 0 || r != 4250 || e != 4250 || s != 4250) return 2;
                gid_t groups[4];
                // Exactly one supplementary group may remain, the folder's, so none of root's
                // groups survive. With more than four groups getgroups fails with -1, which also
                // counts as wrong.
                if (getgroups(4, groups) != 1 || groups[0] != 4251 || getegid() != 4251) return 3;
                if (setuid(0) == 0) return 4;
                // The clock's capability alone: the owner's folder is all it may write.
                if (platform::holds_clock_capability() != keep) return 5;
                int fd = ::open((root_only_ + "/cron").c_str(), O_WRONLY | O_CREAT, 0644);
                // The folder has mode 0700 and belongs to root, so EACCES shows that the power to
                // bypass file permissions is gone. Another errno, such as ENOENT, would mean that
                // the open failed for an unrelated reason.
                if (fd >= 0 || errno != EACCES) return 6;
                return 0;
              }),
              0);
  }
}

// The child is still user 0, so the plan is to become owner 4250, but the kernel refuses the step
// for lack of the capability. The result must then be a problem naming the failed call, not a
// partial change taken for success.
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
  // SetUp gave the folder to user 4250. Its mode is 0700 from mkdtemp, and it holds neither a
  // configuration nor dosdevices, so nothing else stands in the way of using it as root.
  ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);
  EXPECT_EQ(in_child([&] {
              platform::OwnerChange change = platform::become_installation_owner(dir_, false);
              return change && change.plan.step == OwnerPlan::AsRoot && geteuid() == 0 ? 0 : 1;
            }),
            0);
}

// An installation of root's on disk: RINGSEC.CFG, dosdevices/ with a drive
// C: and a COM link, each root's; then one thing handed to someone else.
TEST_F(OwnerChange, AnInstallationOfRootsThatAnotherCanSteerIsAProblem) {
  namespace fs = std::filesystem;
  const std::string config = dir_ + "/RINGSEC.CFG", devices = dir_ + "/dosdevices";
  const std::string drive = root_only_ + "/drive", users = root_only_ + "/users";
  struct {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture anything and receive the
    // installation folder and the root-only folder as arguments.
    void (*spoil)(const std::string& dir, const std::string& elsewhere);
    std::string problem;  // "" for none; else what it ends with
  } cases[] = {
      {"sound", [](const std::string&, const std::string&) {}, ""},
      {"com_link_not_a_drive",
       [](const std::string& dir, const std::string& elsewhere) {
         // The target belongs to user 4250, yet this passes: an entry that is not a drive letter
         // is not judged by where it leads.
         fs::create_symlink(elsewhere + "/users", dir + "/dosdevices/com1");
       },
       ""},
      {"drive_leads_nowhere",
       [](const std::string& dir, const std::string& elsewhere) {
         fs::create_symlink(elsewhere + "/gone", dir + "/dosdevices/d:");
       },
       ""},
      {"config_of_a_user",
       [](const std::string& dir, const std::string&) {
         ASSERT_EQ(chown((dir + "/RINGSEC.CFG").c_str(), 4250, 0), 0);
       },
       ": " + config + " is owned by user 4250, not root"},
      {"config_found_in_small_letters",
       [](const std::string& dir, const std::string&) {
         // The configuration is found whatever the case of its name, and the message gives the
         // name as it stands on disk.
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
      {"config_a_link",
       [](const std::string& dir, const std::string& elsewhere) {
         fs::remove(dir + "/RINGSEC.CFG");
         // The target is a regular file of root's, so being a link is the only thing wrong here.
         fs::create_symlink(elsewhere + "/CFG", dir + "/RINGSEC.CFG");
       },
       ": " + config + " is a link"},
      {"folder_group_writable",
       [](const std::string& dir, const std::string&) { ASSERT_EQ(chmod(dir.c_str(), 0770), 0); },
       ": " + dir_ + " is writable by its group"},
      {"dosdevices_of_a_user",
       [](const std::string& dir, const std::string&) {
         ASSERT_EQ(chown((dir + "/dosdevices").c_str(), 4250, 4251), 0);
       },
       ": " + devices + " is owned by user 4250, not root"},
      {"drive_in_capitals_of_a_user",
       [](const std::string& dir, const std::string& elsewhere) {
         fs::create_symlink(elsewhere + "/users", dir + "/dosdevices/Q:");
       },
       ": the folder that " + devices + "/Q: leads to is owned by user 4250, not root"},
      {"drive_writable_by_others",
       [](const std::string&, const std::string& elsewhere) {
         ASSERT_EQ(chmod((elsewhere + "/drive").c_str(), 0757), 0);
       },
       ": the folder that " + devices + "/c: leads to is writable by others"},
      {"drive_in_a_loop",
       [](const std::string& dir, const std::string&) {
         // A link to itself cannot be resolved and yields ELOOP, which is a problem, unlike the
         // ENOENT of a drive that leads nowhere.
         fs::create_symlink(dir + "/dosdevices/e:", dir + "/dosdevices/e:");
       },
       ": the folder that " + devices +
           "/e: leads to cannot be checked: Too many levels of "
           "symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are built anew for each case, so one case's damage cannot reach the next. This
    // also makes dir_ root's own, in place of user 4250's from SetUp.
    fs::remove_all(dir_);
    fs::remove_all(root_only_);
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(devices.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(root_only_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(drive.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(users.c_str(), 0755), 0);
    ASSERT_EQ(chown(users.c_str(), 4250, 4251), 0);
    std::ofstream(config) << "configuration";
    std::ofstream(root_only_ + "/CFG") << "configuration";
    // Sets the mode exactly, since the one from creating the file depends on the umask: 002 would
    // leave 0664, and even the sound case would then fail as writable by the group.
    ASSERT_EQ(chmod(config.c_str(), 0644), 0);
    fs::create_symlink(drive, devices + "/c:");
    c.spoil(dir_, root_only_);
    int code = in_child([&] {
      platform::OwnerChange change = platform::become_installation_owner(dir_, false);
      // The plan is still to stay root when a problem is reported, so this holds for every case,
      // before the outcome is looked at.
      if (change.plan.step != OwnerPlan::AsRoot || geteuid() != 0) return 1;
      if (c.problem.empty()) return change ? 0 : (std::puts(change.problem.c_str()), 2);
      if (change) return 3;
      const std::string& said = change.problem;
      // The message must start with the fixed words and end with the expected text; what lies
      // between is left open. The size test comes first because the subtraction is unsigned and
      // would wrap on a shorter message.
      bool named = said.rfind("an installation of root's", 0) == 0 &&
                   said.size() > c.problem.size() &&
                   said.compare(said.size() - c.problem.size(), c.problem.size(), c.problem) == 0;
      if (!named) std::puts(said.c_str());
      return named ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
  }
}

// The setup screen opens RINGSEC.CFG in the current directory and nothing
// else: what lies above the folder, or in dosdevices/, cannot steer it.
TEST_F(OwnerChange, TheSetupScreenChecksTheFolderAndItsConfigurationAlone) {
  using platform::InstallationUse;
  const std::string parent = root_only_ + "/bbs", node = parent + "/node1";
  ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
  ASSERT_EQ(chown(parent.c_str(), 4250, 4251), 0);
  ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((node + "/dosdevices").c_str(), 0777), 0);
  std::ofstream(node + "/RINGSEC.CFG") << "configuration";
  ASSERT_EQ(chmod((node + "/RINGSEC.CFG").c_str(), 0644), 0);
  // Gathers the entries from disk and judges them without changing user, so no child process is
  // needed. Only the use differs between the calls.
  auto problem = [&](InstallationUse use) {
    return platform::installation_problem(platform::installation_entries(node, use));
  };
  // The node's own folder is root's and passes; its parent, which user 4250 could rename it out
  // of, is what fails when paths are used.
  EXPECT_EQ(problem(InstallationUse::Paths), parent + " is owned by user 4250, not root");
  EXPECT_EQ(problem(InstallationUse::Configuration), "");
  // Shows that the narrower use still examines the configuration: the group's write bit, added to
  // the 0644 that has just passed, is enough.
  ASSERT_EQ(chmod((node + "/RINGSEC.CFG").c_str(), 0664), 0);
  EXPECT_EQ(problem(InstallationUse::Configuration),
            node + "/RINGSEC.CFG is writable by its group");
}

}  // namespace
