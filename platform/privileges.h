// Who a process of RINGSEC is. mgetty, telnetd and a sysop's first try
// start programs as root, while the installation belongs to the BBS's
// user, who can point RINGSEC.CFG's paths at any file: so a program
// started as root first becomes the owner of the installation directory
// (its user, its group, that user's groups), before it opens anything in
// it. An installation owned by root is used as root. Raw system calls: no
// capability library is needed.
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

struct OwnerChange {
  OwnerPlan plan;
  // Why the change could not be made whole; empty when it was, or when
  // none was needed. A program must not go on after one: it may be partly
  // changed.
  std::string problem;
  // CAP_SYS_TIME was in the permitted set before: ringsec may keep it.
  bool clock_capability_keepable = false;
  explicit operator bool() const { return problem.empty(); }
};

// Started as root (effective user 0): becomes the owner of the folder
// `dir` as plan_owner_change decides, then makes sure that root cannot be
// regained and that no capability is left but, with
// `keep_clock_capability`, CAP_SYS_TIME (permitted and effective; the
// bounding set is left alone). Otherwise changes nothing.
OwnerChange become_installation_owner(const std::string& dir, bool keep_clock_capability);

}  // namespace platform
