/*
 * Cuts a rotated log only after showing that the path given is one of the two logs the
 * configuration names. cut_rotated_log() resolves all three paths, compares them as files, hands
 * the cut itself to the platform layer, and turns its outcome into one message and an exit code.
 */
#include "calllog/rotation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "calllog/log_main.h"
#include "platform/log_cut.h"
#include "platform/posix_held_signals.h"
#include "screening/call_records.h"

namespace ringsec::calllog {
namespace {

// Compares device and inode, so two spellings of one path agree. A symbolic link as the last part
// is compared as itself, not as its target, and a place that was not found equals nothing.
bool same_file(const platform::DosPlace& a, const platform::DosPlace& b) {
  struct stat x;
  struct stat y;
  return a.found() && b.found() &&
         fstatat(a.folder.get(), a.name.c_str(), &x, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstatat(b.folder.get(), b.name.c_str(), &y, AT_SYMLINK_NOFOLLOW) == 0 &&
         x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::string fault_text(const platform::Fault& fault) {
  std::string text = platform::open_failure_text(fault);
  if (fault.system_error != 0) text += std::string(" (") + fault.system_text() + ")";
  return text;
}

}  // namespace

int cut_rotated_log(const platform::Installation& installation, const ConfigRecord& config,
                    const std::string& rotated, unsigned wait_ms, std::ostream& out,
                    std::ostream& err) {
  const platform::DosPlace named = platform::locate_host_path(rotated, installation.trust());
  platform::DosPlace bbs = platform::locate_dos_path(installation, config.bbs_log_path);
  platform::DosPlace phone = platform::locate_dos_path(installation, config.phone_log_path);
  // The phone log is tested first, so it wins if the configuration names one file for both.
  const bool is_phone = same_file(named, phone);
  if (!is_phone && !same_file(named, bbs)) {
    err << "ringsec-log: " << shown_path(rotated)
        << " is neither the BBS log nor the phone log that RINGSEC.CFG names: nothing cut\n";
    return LOG_USAGE;
  }
  // The log is reached through the configuration's path, while the copy's name is built on the
  // path given.
  const platform::DosPlace& log = is_phone ? phone : bbs;
  const std::string copy_path = rotated + ".1";
  // The cut is made whole or not at all: a signal waits for its end.
  platform::HeldSignals signals_held;
  platform::LogCut cut = platform::cut_copied_log(
      log, platform::locate_host_path(copy_path, installation.trust()), is_phone, wait_ms);
  if (cut.fault.failed()) {
    // A sharing violation has two causes, and the signal is tested first so that a wait cut short
    // is not reported as the full one. The seconds are whole: 300000 ms reads as 300, 1500 ms as
    // 1.
    err << "ringsec-log: " << shown_path(rotated) << ": not cut, "
        << (cut.fault.kind == platform::FaultKind::SharingViolation &&
                    platform::held_signal_pending()
                ? std::string("stopped by a signal while a call held it")
            : cut.fault.kind == platform::FaultKind::SharingViolation
                ? "held by a call for " + std::to_string(wait_ms / 1000) + " seconds"
            : cut.fault.system_error == ESTALE
                ? shown_path(copy_path) +
                      " is no copy of the log as it stands (cut already, or "
                      "from another rotation)"
                : fault_text(cut.fault))
        << ": the log keeps what " << shown_path(copy_path)
        << " holds too, and the next rotation takes it again\n";
    return LOG_UNREAD;
  }
  out << shown_path(rotated) << ": " << cut.moved << " bytes now in " << shown_path(copy_path)
      << " alone, " << cut.kept << " kept"
      << (is_phone ? " (the last report among them, where ringsec reads it)" : "") << "\n";
  return LOG_DONE;
}

}  // namespace ringsec::calllog
