#include "platform/privileges.h"

#include <dirent.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos_path.h"

namespace platform {
namespace {

// The three capability sets, two 32-bit words each (version 3).
struct Capabilities {
  __user_cap_data_struct data[2] = {};
};

bool read_capabilities(Capabilities& caps) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, caps.data) == 0;
}

bool write_capabilities(const Capabilities& caps) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, caps.data) == 0;
}

// The sets holding `capability` alone, or nothing when it is -1.
Capabilities only(int capability) {
  Capabilities caps;
  if (capability >= 0) {
    auto& word = caps.data[CAP_TO_INDEX(capability)];
    word.permitted = word.effective = CAP_TO_MASK(capability);
  }
  return caps;
}

bool permits(const Capabilities& caps, int capability) {
  return (caps.data[CAP_TO_INDEX(capability)].permitted & CAP_TO_MASK(capability)) != 0;
}

// Nothing is held that `allowed` does not hold.
bool within(const Capabilities& held, const Capabilities& allowed) {
  for (int i = 0; i < 2; ++i) {
    if ((held.data[i].effective & ~allowed.data[i].effective) != 0) return false;
    if ((held.data[i].permitted & ~allowed.data[i].permitted) != 0) return false;
    if (held.data[i].inheritable != 0) return false;
  }
  return true;
}

std::string failed(const char* call) {
  return std::string(call) + ": " + std::strerror(errno);
}

// The account the user database has for `uid`, or none.
std::optional<OwnerAccount> owner_account(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int error;
  while ((error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr) return std::nullopt;
  std::vector<gid_t> groups(32);
  int count = static_cast<int>(groups.size());
  while (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    if (count <= static_cast<int>(groups.size())) count = static_cast<int>(groups.size()) * 2;
    if (count > 65536) return std::nullopt;
    groups.resize(static_cast<std::size_t>(count));
  }
  OwnerAccount account;
  account.primary_gid = entry.pw_gid;
  account.groups.assign(groups.begin(), groups.begin() + count);
  return account;
}

bool same_ids(uid_t want, uid_t real, uid_t effective, uid_t saved) {
  return real == want && effective == want && saved == want;
}

// What the change left: the ids all three the owner's, the groups the
// planned ones, root out of reach, no capability but the one kept.
std::string check_change(const OwnerPlan& plan, const Capabilities& allowed) {
  uid_t ru, eu, su;
  gid_t rg, eg, sg;
  if (getresuid(&ru, &eu, &su) != 0 || !same_ids(plan.uid, ru, eu, su)) {
    return "the user ids are not all the owner's";
  }
  if (getresgid(&rg, &eg, &sg) != 0 || !same_ids(plan.gid, rg, eg, sg)) {
    return "the group ids are not all the installation's";
  }
  std::vector<gid_t> groups(plan.groups.size() + 1);
  int count = getgroups(static_cast<int>(groups.size()), groups.data());
  if (count < 0) return failed("getgroups");
  groups.resize(static_cast<std::size_t>(count));
  std::sort(groups.begin(), groups.end());
  if (!std::equal(groups.begin(), groups.end(), plan.groups.begin(), plan.groups.end())) {
    return "the supplementary groups are not the owner's";
  }
  Capabilities held;
  if (!read_capabilities(held)) return failed("capget");
  if (!within(held, allowed)) return "capabilities are left that were to go";
  if (setuid(0) == 0) return "root can be regained";
  return std::string();
}

std::string change_to(const OwnerPlan& plan) {
  Capabilities allowed = only(plan.keep_clock_capability ? CAP_SYS_TIME : -1);
  // Kept across the change of user, then cut down to the one capability.
  if (plan.keep_clock_capability && prctl(PR_SET_KEEPCAPS, 1L, 0L, 0L, 0L) != 0) {
    return failed("prctl(PR_SET_KEEPCAPS)");
  }
  std::vector<gid_t> groups(plan.groups.begin(), plan.groups.end());
  if (setgroups(groups.size(), groups.data()) != 0) return failed("setgroups");
  if (setresgid(plan.gid, plan.gid, plan.gid) != 0) return failed("setresgid");
  if (setresuid(plan.uid, plan.uid, plan.uid) != 0) return failed("setresuid");
  // Also where the kernel left more than it should (securebits that keep
  // capabilities across a change of user).
  if (!write_capabilities(allowed)) return failed("capset");
  if (plan.keep_clock_capability && prctl(PR_SET_KEEPCAPS, 0L, 0L, 0L, 0L) != 0) {
    return failed("prctl(PR_SET_KEEPCAPS)");
  }
  return check_change(plan, allowed);
}

// Why root should not trust a folder or file that someone else may write.
std::string writable_by_another(const std::string& name, const StatSummary& st) {
  if (st.uid != 0) return name + " is owned by user " + std::to_string(st.uid) + ", not root";
  if ((st.mode & S_IWGRP) != 0) return name + " is writable by its group";
  if ((st.mode & S_IWOTH) != 0) return name + " is writable by others";
  return std::string();
}

StatSummary summary_of(const struct stat& st) {
  return StatSummary{st.st_uid, st.st_mode};
}

// Used as root, the installation and its RINGSEC.CFG must be root's alone
// to write; the paths RINGSEC.CFG names are then found as root alone may.
std::string check_root_installation(Installation& installation) {
  struct stat folder;
  if (fstat(installation.fd(), &folder) != 0) {
    return installation.name() + " cannot be checked: " + std::strerror(errno);
  }
  // RINGSEC.CFG as a call finds it, told by its whole path; then as root
  // alone finds it, which also refuses a link of another user's.
  DosPlace config = locate_dos_path(installation, "RINGSEC.CFG");
  std::string config_name = config.host_path();
  struct stat config_st;
  bool regular = config.found() &&
                 fstatat(config.folder.get(), config.name.c_str(), &config_st, 0) == 0 &&
                 S_ISREG(config_st.st_mode);
  StatSummary config_summary = regular ? summary_of(config_st) : StatSummary{};
  std::string why = root_installation_problem(installation.name(), summary_of(folder), config_name,
                                              regular ? &config_summary : nullptr);
  installation.set_trust(PathTrust::RootAlone);
  if (why.empty()) {
    DosPlace as_root = locate_dos_path(installation, "RINGSEC.CFG");
    if (as_root.fault.kind == FaultKind::Untrusted) why = as_root.why;
  }
  if (why.empty()) return why;
  return "an installation of root's that another user can steer is not used as root: " + why;
}

}  // namespace

std::string root_installation_problem(const std::string& folder_name, const StatSummary& folder,
                                      const std::string& config_name, const StatSummary* config) {
  std::string why = writable_by_another(folder_name, folder);
  if (why.empty() && config != nullptr) why = writable_by_another(config_name, *config);
  return why;
}

bool machine_clock_asked() {
  const char* value = std::getenv(SYSTEM_CLOCK_VARIABLE);
  return value != nullptr && std::strcmp(value, "set") == 0;
}

bool holds_clock_capability() {
  Capabilities caps;
  if (!read_capabilities(caps)) return false;
  return (caps.data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

OwnerPlan plan_owner_change(std::uint32_t euid, std::uint32_t owner_uid, std::uint32_t folder_gid,
                            const std::optional<OwnerAccount>& account,
                            bool keep_clock_capability) {
  OwnerPlan plan;
  if (euid != 0) return plan;
  plan.uid = owner_uid;
  plan.gid = folder_gid;
  if (owner_uid == 0) {
    plan.step = OwnerPlan::AsRoot;
    return plan;
  }
  if (!account) {
    plan.step = OwnerPlan::NoAccount;
    return plan;
  }
  plan.step = OwnerPlan::AsOwner;
  plan.groups = account->groups;
  plan.groups.push_back(account->primary_gid);
  std::sort(plan.groups.begin(), plan.groups.end());
  plan.groups.erase(std::unique(plan.groups.begin(), plan.groups.end()), plan.groups.end());
  // The folder's group only where the owner is one of it: a folder left in
  // root's group by a chown of its user alone gives nobody root's group.
  if (!std::binary_search(plan.groups.begin(), plan.groups.end(), folder_gid)) {
    plan.gid = account->primary_gid;
  }
  plan.keep_clock_capability = keep_clock_capability;
  return plan;
}

OwnerChange become_installation_owner(Installation& installation, bool keep_clock_capability) {
  OwnerChange change;
  if (geteuid() != 0) return change;
  const std::string& dir = installation.name();
  struct stat st;
  if (!installation.is_open() || fstat(installation.fd(), &st) != 0) {
    change.problem = "the owner of " + dir + " is not known: " + std::strerror(errno);
    return change;
  }
  if (!S_ISDIR(st.st_mode)) {
    change.problem = "the owner of " + dir + " is not known: " + std::strerror(ENOTDIR);
    return change;
  }
  // Into the folder that was opened, never again by its name.
  if (fchdir(installation.fd()) != 0) {
    change.problem = "could not move into " + dir + ": " + std::strerror(errno);
    return change;
  }
  Capabilities caps;
  change.clock_capability_keepable = read_capabilities(caps) && permits(caps, CAP_SYS_TIME);
  // An installation of root's is used as root: no user database to ask.
  std::optional<OwnerAccount> account;
  if (st.st_uid != 0) account = owner_account(st.st_uid);
  change.plan = plan_owner_change(0, st.st_uid, st.st_gid, account,
                                  keep_clock_capability && change.clock_capability_keepable);
  switch (change.plan.step) {
    case OwnerPlan::AsRoot:
      change.problem = check_root_installation(installation);
      return change;
    case OwnerPlan::NoAccount:
      change.problem = "the owner of " + dir + ", user " + std::to_string(st.st_uid) +
                       ", has no account in the user database, so it is not known which "
                       "groups it may have; the program does not run as that user";
      return change;
    case OwnerPlan::AsStarted:
      return change;
    case OwnerPlan::AsOwner:
      break;
  }
  std::string problem = change_to(change.plan);
  if (!problem.empty()) {
    change.problem = "could not become the owner of " + dir + " (user " +
                     std::to_string(change.plan.uid) + ", group " +
                     std::to_string(change.plan.gid) + "): " + problem;
  }
  return change;
}

}  // namespace platform
