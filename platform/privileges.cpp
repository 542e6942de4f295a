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

// The groups the user database gives `uid` (its own group among them), or
// none when it has no entry.
std::optional<std::vector<std::uint32_t>> account_groups(uid_t uid) {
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
  return std::vector<std::uint32_t>(groups.begin(), groups.begin() + count);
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

// Why root should not trust `entry`, or nothing.
std::string entry_problem(const InstallationEntry& entry) {
  const bool may_be_missing = entry.role == InstallationEntry::Configuration ||
                              entry.role == InstallationEntry::DosDevices ||
                              entry.role == InstallationEntry::Drive;
  const std::string what = entry.role == InstallationEntry::Drive
                               ? "the folder that " + entry.path + " leads to"
                               : entry.path;
  if (entry.error == ENOENT && may_be_missing) return std::string();
  if (entry.error != 0) return what + " cannot be checked: " + std::strerror(entry.error);
  if (entry.role == InstallationEntry::Configuration) {
    // A device, a FIFO or a folder is no configuration to read.
    if (!S_ISREG(entry.mode)) return std::string();
    if (entry.link) return what + " is a link";
  }
  if (entry.uid != 0) return what + " is owned by user " + std::to_string(entry.uid) + ", not root";
  // In a sticky folder nobody may rename or remove what is not theirs.
  if (entry.role == InstallationEntry::Ancestor && (entry.mode & S_ISVTX) != 0) {
    return std::string();
  }
  if ((entry.mode & S_IWGRP) != 0) return what + " is writable by its group";
  if ((entry.mode & S_IWOTH) != 0) return what + " is writable by others";
  return std::string();
}

// `path` as stat finds it, through links.
InstallationEntry looked_at(InstallationEntry::Role role, const std::string& path) {
  InstallationEntry entry;
  entry.role = role;
  entry.path = path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    entry.error = errno;
    return entry;
  }
  entry.uid = st.st_uid;
  entry.mode = st.st_mode;
  return entry;
}

// RINGSEC.CFG: what it leads to, and whether it is a link.
InstallationEntry configuration_at(const std::string& path) {
  InstallationEntry entry = looked_at(InstallationEntry::Configuration, path);
  struct stat st;
  entry.link = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  return entry;
}

bool is_drive_name(const char* name) {
  return ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) &&
         name[1] == ':' && name[2] == '\0';
}

// The drive entries of the folder `devices` into `drives`; the errno of a
// listing that failed, or 0.
int list_drives(const std::string& devices, std::vector<std::string>& drives) {
  DIR* listing = opendir(devices.c_str());
  if (listing == nullptr) return errno;
  int error = 0;
  for (;;) {
    errno = 0;
    dirent* item = readdir(listing);
    if (item == nullptr) {
      error = errno;
      break;
    }
    if (is_drive_name(item->d_name)) drives.push_back(devices + "/" + item->d_name);
  }
  closedir(listing);
  return error;
}

// Used as root, the installation must be root's alone to write.
std::string check_root_installation(const std::string& dir, InstallationUse use) {
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == nullptr) {
    return dir + " cannot be checked: " + std::strerror(errno);
  }
  std::string why = installation_problem(installation_entries(real, use));
  if (why.empty()) return why;
  return "an installation of root's that another user can steer is not used as root: " + why;
}

}  // namespace

std::string installation_problem(const std::vector<InstallationEntry>& entries) {
  for (const InstallationEntry& entry : entries) {
    std::string why = entry_problem(entry);
    if (!why.empty()) return why;
  }
  return std::string();
}

std::vector<InstallationEntry> installation_entries(const std::string& dir, InstallationUse use) {
  const bool paths = use == InstallationUse::Paths;
  std::vector<InstallationEntry> entries;
  entries.push_back(looked_at(InstallationEntry::Folder, dir));
  for (std::string above = dir; paths && above.size() > 1;) {
    std::size_t slash = above.find_last_of('/');
    if (slash == std::string::npos) break;
    above.resize(slash == 0 ? 1 : slash);
    entries.push_back(looked_at(InstallationEntry::Ancestor, above));
  }
  // The file that a program opens as RINGSEC.CFG, found as it finds it.
  entries.push_back(configuration_at(resolve_dos_path(dir, "RINGSEC.CFG")));
  if (!paths) return entries;
  const std::string devices = dir + "/dosdevices";
  InstallationEntry folder = looked_at(InstallationEntry::DosDevices, devices);
  entries.push_back(folder);
  if (folder.error != 0 || !S_ISDIR(folder.mode)) return entries;
  std::vector<std::string> drives;
  // A listing that fails is a dosdevices/ that cannot be checked.
  int listing_error = list_drives(devices, drives);
  if (listing_error != 0) {
    folder.error = listing_error;
    entries.push_back(folder);
  }
  std::sort(drives.begin(), drives.end());
  for (const std::string& drive : drives) {
    entries.push_back(looked_at(InstallationEntry::Drive, drive));
  }
  return entries;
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

OwnerPlan plan_owner_change(std::uint32_t euid, std::uint32_t owner_uid, std::uint32_t owner_gid,
                            const std::optional<std::vector<std::uint32_t>>& account_groups,
                            bool keep_clock_capability) {
  OwnerPlan plan;
  if (euid != 0) return plan;
  plan.uid = owner_uid;
  plan.gid = owner_gid;
  if (owner_uid == 0) {
    plan.step = OwnerPlan::AsRoot;
    return plan;
  }
  plan.step = OwnerPlan::AsOwner;
  if (account_groups) plan.groups = *account_groups;
  plan.groups.push_back(owner_gid);
  std::sort(plan.groups.begin(), plan.groups.end());
  plan.groups.erase(std::unique(plan.groups.begin(), plan.groups.end()), plan.groups.end());
  plan.keep_clock_capability = keep_clock_capability;
  return plan;
}

OwnerChange become_installation_owner(const std::string& dir, bool keep_clock_capability,
                                      InstallationUse use) {
  OwnerChange change;
  if (geteuid() != 0) return change;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    change.problem = "the owner of " + dir + " is not known: " + std::strerror(errno);
    return change;
  }
  if (!S_ISDIR(st.st_mode)) {
    change.problem = "the owner of " + dir + " is not known: " + std::strerror(ENOTDIR);
    return change;
  }
  Capabilities caps;
  change.clock_capability_keepable = read_capabilities(caps) && permits(caps, CAP_SYS_TIME);
  // An installation of root's is used as root: no user database to ask.
  std::optional<std::vector<std::uint32_t>> groups;
  if (st.st_uid != 0) groups = account_groups(st.st_uid);
  change.plan = plan_owner_change(0, st.st_uid, st.st_gid, groups,
                                  keep_clock_capability && change.clock_capability_keepable);
  if (change.plan.step == OwnerPlan::AsRoot) {
    change.problem = check_root_installation(dir, use);
    return change;
  }
  if (change.plan.step != OwnerPlan::AsOwner) return change;
  std::string problem = change_to(change.plan);
  if (!problem.empty()) {
    change.problem = "could not become the owner of " + dir + " (user " +
                     std::to_string(change.plan.uid) + ", group " +
                     std::to_string(change.plan.gid) + "): " + problem;
  }
  return change;
}

}  // namespace platform
