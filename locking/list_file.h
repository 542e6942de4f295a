// RINGSEC.DAT held for its replacement, read, and replaced whole. The
// replacement is opened first: it holds the list's folder, so that a
// second editor's replacement cannot begin until this one is done, and
// only then is the list read; the new list is written beside it, synced,
// and renamed over it, the old one kept as RINGSEC.BAK. A node screening a
// call meanwhile reads the old list or the new one. A RINGSEC.DAT that is
// a link (a list the nodes share) is replaced where it leads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace ringsec::locking {

// How long another program may hold the list before the tool gives up.
inline constexpr unsigned LIST_HELD_WAIT_MS = 5000;
inline constexpr unsigned LIST_HELD_RETRY_MS = 50;
// A list longer than this is no sysop's list.
inline constexpr std::int64_t LIST_MOST_BYTES = 64 << 20;

// The waits of the tool: the monotonic clock and a pause.
struct Waits {
  std::function<std::uint64_t()> now_ms;
  std::function<void(unsigned)> pause_ms;
  // Whether the sysop asked the tool to stop meanwhile; none: never.
  std::function<bool()> stopped;
};
// The machine's own.
Waits real_waits();

struct HeldList {
  std::string path;          // where the name RINGSEC.DAT led in the installation
  platform::DosPlace place;  // found once: the list is read and replaced there
  std::unique_ptr<platform::DosFile> replacement;
  std::string bytes;  // the list as it stood once held; empty when there was none
  bool existed = false;
  std::string problem;  // why it was not held or read; nothing was written
  explicit operator bool() const { return problem.empty(); }
};

// Holds RINGSEC.DAT of the installation for its replacement, then
// reads it; waits out another program that holds it, `wait_ms` at most.
HeldList hold_list(const platform::Installation& installation, const Waits& waits,
                   unsigned wait_ms = LIST_HELD_WAIT_MS);

// Reads RINGSEC.DAT as it stands, without holding it for a replacement.
HeldList read_list_file(const platform::Installation& installation, const Waits& waits,
                        unsigned wait_ms = LIST_HELD_WAIT_MS);

// Writes `bytes` as the new list and puts it in place, the old one kept as
// RINGSEC.BAK beside it. Why it could not, when it could not: the list
// then stands as it was.
std::optional<std::string> replace_list(HeldList& held, const std::string& bytes);

// The backup's name, in the folder of the list.
inline constexpr const char* LIST_BACKUP = "RINGSEC.BAK";

}  // namespace ringsec::locking
