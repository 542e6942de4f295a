// Who a process of RINGSEC is. mgetty, telnetd and a sysop's first try
// start programs as root, while the installation belongs to the BBS's
// user, who can point RINGSEC.CFG's paths at any file: so a program
// started as root first becomes the owner of the installation directory
// (its user, its group, that user's groups), before it opens anything in
// it. An installation owned by root is used as root, but only when nobody
// else can steer it: no one but root may write the folder or its
// RINGSEC.CFG, and every path is then found as root alone may (see
// platform/dos_path.h).
// Raw system calls: no capability library is needed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_path.h"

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
    NoAccount,  // the owner has no account to take its groups from: not become
  };
  Step step = AsStarted;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::vector<std::uint32_t> groups;  // supplementary, in ascending order
  bool keep_clock_capability = false;
};

// An account of the user database: its own group, and all the groups it
// is a member of (its own among them).
struct OwnerAccount {
  std::uint32_t primary_gid = 0;
  std::vector<std::uint32_t> groups;
};

// The decision, from the effective user, the owner and group of the
// installation directory, the owner's account (none when the user database
// has no entry for it), and whether CAP_SYS_TIME is to be kept and may be
// (it is in the permitted set). The owner's own groups alone: the folder's
// group becomes the process's group only where the owner is a member.
OwnerPlan plan_owner_change(std::uint32_t euid, std::uint32_t owner_uid, std::uint32_t folder_gid,
                            const std::optional<OwnerAccount>& account, bool keep_clock_capability);

// Why root should not use the installation as root: the folder, or the
// RINGSEC.CFG in it (`config`, a regular file's stat, or null when there is
// none), may be written by someone other than root. Empty when not.
struct StatSummary {
  std::uint32_t uid = 0;
  std::uint32_t mode = 0;  // st_mode
};
std::string root_installation_problem(const std::string& folder_name, const StatSummary& folder,
                                      const std::string& config_name, const StatSummary* config);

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

// Started as root (effective user 0), from the opened installation alone:
// moves into it (fchdir); on an installation of root's, stays root, checks
// that root alone may write the folder and its RINGSEC.CFG (a problem when
// another may), and from then on finds every path as root alone may
// (PathTrust::RootAlone); on any other, becomes the owner of the folder as
// plan_owner_change decides, then makes sure that root cannot be regained
// and that no capability is left but, with `keep_clock_capability`,
// CAP_SYS_TIME (permitted and effective; the bounding set is left alone).
// Otherwise changes nothing.
OwnerChange become_installation_owner(Installation& installation, bool keep_clock_capability);

}  // namespace platform
