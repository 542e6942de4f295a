// Who a process of RINGSEC is. mgetty, telnetd and a sysop's first try
// start programs as root, while the installation belongs to the BBS's
// user, who can point RINGSEC.CFG's paths at any file: so a program
// started as root first becomes the owner of the installation directory
// (its user, its group, that user's groups), before it opens anything in
// it. An installation owned by root is used as root, but only when nobody
// else can steer it: when no one but root may write the folder, the folders
// above it, RINGSEC.CFG, dosdevices/ or the folders its drives lead to.
// Raw system calls: no capability library is needed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// In the environment with the value "set", the sysop asks for the
// machine's clock to follow the caller-ID report.
inline constexpr const char* SYSTEM_CLOCK_VARIABLE = "RINGSEC_SYSTEM_CLOCK";
bool machine_clock_asked();
// The process may set the machine's clock: CAP_SYS_TIME is in effect.
bool holds_clock_capability();

// Who the process is to be.
struct OwnerPlan {
  enum Step {
    AsStarted,  // not started as root: nothing changes
    AsRoot,     // the installation belongs to root: used as root
    AsOwner,    // the owner's user, group and groups
  };
  Step step = AsStarted;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::vector<std::uint32_t> groups;  // supplementary, in ascending order
  bool keep_clock_capability = false;
};

// The decision, from the effective user, the owner and group of the
// installation directory, the groups the user database gives its owner
// (none when it has no entry: the group of the folder alone), and whether
// CAP_SYS_TIME is to be kept and may be (it is in the permitted set).
OwnerPlan plan_owner_change(std::uint32_t euid, std::uint32_t owner_uid, std::uint32_t owner_gid,
                            const std::optional<std::vector<std::uint32_t>>& account_groups,
                            bool keep_clock_capability);

// One path that the check of an installation used as root looks at, as
// stat found it.
struct InstallationEntry {
  enum Role {
    Folder,         // the installation folder: root's, no one else may write it
    Ancestor,       // a folder above it: as the folder, or sticky (as /tmp)
    Configuration,  // RINGSEC.CFG: root's, not writable by others, not a link
                    // (what is no regular file, the program refuses itself)
    DosDevices,     // dosdevices/, through a link: root's, not writable by others
    Drive,          // the folder a drive of dosdevices/ leads to: as dosdevices/
  };
  Role role = Folder;
  std::string path;  // for a drive, the entry in dosdevices/
  int error = 0;     // of a stat that failed (ENOENT: it is not there)
  std::uint32_t uid = 0;
  std::uint32_t mode = 0;  // st_mode: the type, the permissions, the sticky bit
  // RINGSEC.CFG is a symbolic link; `mode` and `error` are then of what it
  // leads to.
  bool link = false;
};

// Why an installation of root's is not to be used as root, for the first
// entry that someone other than root could write, or that could not be
// looked at; empty when root alone may write them all. A missing
// RINGSEC.CFG, dosdevices/ or drive folder is no problem here.
std::string installation_problem(const std::vector<InstallationEntry>& entries);

// What a program started as root opens in an installation of root's.
enum class InstallationUse {
  Paths,          // what RINGSEC.CFG and dosdevices/ name: a call, a try, a capture
  Configuration,  // RINGSEC.CFG alone, in the current directory: the setup screen
};

// The entries of the installation folder `dir` (a real path) as the
// machine has them: the folder; for its paths, the folders above it up to
// /; RINGSEC.CFG (the file a program would open); for its paths,
// dosdevices/ and each drive in it ("a:" to "z:", in either case). The
// setup screen works in the current directory, which no rename above it
// moves, and opens nothing that RINGSEC.CFG or dosdevices/ names.
std::vector<InstallationEntry> installation_entries(const std::string& dir, InstallationUse use);

struct OwnerChange {
  OwnerPlan plan;
  // Why the change could not be made whole, or why an installation of
  // root's is not to be used as root; empty when it was, or when none was
  // needed. A program must not go on after one: it may be partly
  // changed.
  std::string problem;
  // CAP_SYS_TIME was in the permitted set before: ringsec may keep it.
  bool clock_capability_keepable = false;
  explicit operator bool() const { return problem.empty(); }
};

// Started as root (effective user 0): on an installation of root's, stays
// root and checks, for `use`, that root alone may write what steers it (a
// problem when another may); on any other, becomes the owner of the folder
// `dir` as plan_owner_change decides, then makes sure that root cannot be
// regained and that no capability is left but, with
// `keep_clock_capability`, CAP_SYS_TIME (permitted and effective; the
// bounding set is left alone). Otherwise changes nothing.
OwnerChange become_installation_owner(const std::string& dir, bool keep_clock_capability,
                                      InstallationUse use = InstallationUse::Paths);

}  // namespace platform
