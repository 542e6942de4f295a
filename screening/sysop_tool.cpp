/*
 * Opens the installation a command line names and reads its configuration, telling each failure on
 * the given stream. The folder is chosen first, then opened, then its owner is taken on, and the
 * result carries an exit code that the caller must check before using it. The configuration is
 * located through that same opened installation, so it is loaded afterwards. Failures come back as
 * values along with their message.
 */
#include "screening/sysop_tool.h"

#include "config/config_file.h"
#include "platform/dos_file.h"
#include "platform/privileges.h"
#include "screening/call_records.h"

namespace ringsec {
namespace {

// The installation named by --dir, as the tools' options read it.
std::optional<std::string> named_installation(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string value;
    // Arguments after "--" are not options: with "-- --dir=x" nothing is named and the current
    // directory is used.
    if (args[i] == "--") break;
    if (option_value(args, i, "--dir", value)) return value;
  }
  return std::nullopt;
}

}  // namespace

bool option_value(const std::vector<std::string>& args, std::size_t& i, const char* name,
                  std::string& value) {
  const std::string& a = args[i];
  std::string eq = std::string(name) + "=";
  // For "--dir /bbs" at i = 0, i ends at 1, so the caller's own ++i lands past the value. A bare
  // name in last place has no value and falls through to false.
  if (a == name && i + 1 < args.size()) {
    value = args[++i];
    return true;
  }
  // Searching from position 0 matches only a prefix. "--dir=" therefore counts as given, with an
  // empty value.
  if (a.rfind(eq, 0) == 0) {
    value = a.substr(eq.size());
    return true;
  }
  return false;
}

ToolInstallation open_tool_installation(const std::vector<std::string>& args, const char* program,
                                        const char* nothing_done, std::ostream& err) {
  ToolInstallation tool;
  const std::string dir = named_installation(args).value_or(".");
  platform::Fault unopened;
  std::string why;
  tool.installation = platform::Installation::open(dir, &unopened, &why);
  if (!tool.installation.is_open()) {
    err << program << ": cannot open the installation " << shown_path(dir) << ": "
        << (why.empty() ? unopened.system_text() : "as root, " + shown_text(why)) << "; "
        << nothing_done << "\n";
    tool.failure = TOOL_NOT_OPENED;
    return tool;
  }
  // Started as root, the files are read as the installation's owner reads
  // them, and what is written is theirs.
  platform::OwnerChange change = platform::become_installation_owner(tool.installation, false);
  if (!change) {
    err << program << ": " << shown_text(change.problem) << "; " << nothing_done << "\n";
    // The installation stays open in the result here, so only the failure code tells the caller to
    // stop.
    tool.failure = TOOL_NOT_BECOME;
  }
  return tool;
}

std::optional<ConfigRecord> load_tool_configuration(const platform::Installation& installation,
                                                    const char* program, std::ostream& err) {
  platform::DosPlace place = platform::locate_dos_path(installation, CONFIG_FILE_NAME);
  std::string path = place.host_path();
  ConfigRead read = read_config_file(
      platform::open_place(place, platform::OpenMode::ReadBinary, platform::Sharing::DenyWrite));
  if (read.fault == ConfigRead::None) return read.record;
  err << program << ": " << shown_path(path) << ": "
      << (read.fault == ConfigRead::NotOpened ? platform::open_failure_text(read.why)
                                              : "not a RINGSEC configuration")
      << "; run " << program << " in the installation directory, or give it with --dir\n";
  return std::nullopt;
}

}  // namespace ringsec
