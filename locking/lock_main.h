// ringsec-lock: a number locked out, warned of or freed from the command
// line, RINGSEC.DAT replaced whole, and what the next call from the number
// will get.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "locking/list_file.h"
#include "platform/dos_path.h"

namespace ringsec::locking {

inline constexpr int LOCK_DONE = 0;  // the list does what was asked (changed, or did already)
inline constexpr int LOCK_NOT_DONE =
    1;  // the list could not be read or replaced, or held nothing to take out
inline constexpr int LOCK_USAGE = 2;  // bad arguments, an entry refused, no usable RINGSEC.CFG

inline constexpr const char* LOCK_USAGE_TEXT =
    "usage: ringsec-lock [--dir INSTALLATION] [--warn] [--code CODE] [--note TEXT] NUMBER|last\n"
    "       ringsec-lock [--dir INSTALLATION] --remove NUMBER|last\n"
    "       ringsec-lock [--dir INSTALLATION] --list\n"
    "       ringsec-lock --help\n"
    "       ringsec-lock --version\n";

struct LockContext {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  platform::Installation installation;  // opened once, its owner taken on
  Waits waits;
};

// `args` are the arguments after the program name.
int lock_main(const std::vector<std::string>& args, const LockContext& context);

}  // namespace ringsec::locking
