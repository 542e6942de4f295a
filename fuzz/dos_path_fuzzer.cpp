// Any DOS path, "layout byte, path", resolved through dosdevices/ on a
// scratch tree built once. Layout 0 is an installation inside the folder
// of drive C, as a board sets one up; layout 1 one that holds its drive C
// folder, as the tests do. Both map drive D; no other drive exists. A path
// on a drive that does not exist names nothing, and any other stays inside
// the roots it may reach: its drive's folder (a relative path is on drive
// C, or in the installation's own folder when that is not on drive C), or
// any mapped drive through dosdevices/. Either separator gives the same.
// The path is found from descriptors: the place named is the folder the
// walk stands in, as /proc/self/fd names it, with the name it ends on.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos_path.h"

namespace fs = std::filesystem;

namespace {

struct Layout {
  std::string install;
  fs::path drive_c;
  fs::path drive_d;
  fs::path relative_root;  // where a relative path may go
};

void make_file(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path).put('x');
}

void map_drives(const fs::path& install, const fs::path& c, const fs::path& d) {
  fs::create_directories(install / "dosdevices");
  fs::create_directory_symlink(c, install / "dosdevices" / "c:");
  fs::create_directory_symlink(d, install / "dosdevices" / "d:");
}

// Names in both cases, a sibling whose name begins with a drive folder's,
// and files outside every root that a stray ".." would reach.
const Layout* scratch_tree() {
  static Layout layouts[2];
  static const bool built = [] {
    const fs::path root = fs::canonical(fuzz::install_dir());
    const fs::path drive_d = root / "drive_d";
    make_file(drive_d / "users" / "USERS.DAT");
    make_file(drive_d / "users" / "Users.dat");
    make_file(root / "drive_c2" / "SECRET");
    make_file(root / "outside" / "SECRET");

    const fs::path c0 = root / "drive_c";
    const fs::path install0 = c0 / "RINGSEC";
    make_file(c0 / "RA" / "DBASE.OLD");
    make_file(c0 / "bbs" / "Logs" / "phone.log");
    make_file(c0 / "BBS" / "USERS" / "USERS.BBS");
    make_file(install0 / "RINGSEC.DAT");
    make_file(install0 / "Text" / "CallBlok.cid");
    map_drives(install0, c0, drive_d);
    layouts[0] = {install0.string(), c0, drive_d, c0};

    const fs::path install1 = root / "node";
    const fs::path c1 = install1 / "drive_c";
    make_file(c1 / "RA" / "DBASE.OLD");
    make_file(install1 / "TEXT" / "CALL.CID");
    map_drives(install1, c1, drive_d);
    layouts[1] = {install1.string(), c1, drive_d, install1};
    return true;
  }();
  fuzz::check(built, "scratch tree built");
  return layouts;
}

bool inside(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// The folder a path begins in, as DOS reads it; empty for a drive that is
// not mapped.
fs::path starting_root(const Layout& layout, const std::string& dos) {
  bool letter = dos.size() >= 2 && dos[1] == ':' &&
                ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'));
  if (!letter) return is_separator(dos[0]) ? layout.drive_c : layout.relative_root;
  char drive = lower(dos[0]);
  if (drive == 'd') return layout.drive_d;
  if (drive != 'c') return fs::path();
  return dos.size() > 2 && is_separator(dos[2]) ? layout.drive_c : layout.relative_root;
}

// dosdevices/ maps every drive; a path that passes through it may reach any.
bool passes_dosdevices(std::string dos) {
  std::transform(dos.begin(), dos.end(), dos.begin(), lower);
  return dos.find("dosdevices") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 250) return 0;  // each name within NAME_MAX
  const Layout& layout = scratch_tree()[data[0] & 1];
  std::string dos(reinterpret_cast<const char*>(data + 1), size - 1);
  dos = dos.substr(0, dos.find('\0'));  // a path ends at its first NUL

  static platform::Installation installations[2] = {
      platform::Installation::open(scratch_tree()[0].install),
      platform::Installation::open(scratch_tree()[1].install)};
  const platform::Installation& installation = installations[data[0] & 1];
  auto host_of = [&](const std::string& path) {
    platform::DosPlace place = platform::locate_dos_path(installation, path.c_str());
    return place.folder ? place.host_path() : std::string();
  };
  std::string host = host_of(dos);
  fs::path root = starting_root(layout, dos);
  if (root.empty()) {
    fuzz::check(host.empty(), "a drive that is not mapped names nothing");
    return 0;
  }
  fuzz::check(!host.empty(), "a mapped drive names a place");

  std::string backslashed = dos;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  fuzz::check(host_of(backslashed) == host, "either separator names the same place");

  std::error_code error;
  fs::path place = fs::weakly_canonical(host, error);
  fuzz::check(!error, "the place can be told");
  if (passes_dosdevices(dos)) {
    fuzz::check(inside(place, layout.relative_root) || inside(place, layout.drive_c) ||
                    inside(place, layout.drive_d),
                "inside the mapped drives");
  } else {
    fuzz::check(inside(place, root), "inside the drive the path is on");
  }
  return 0;
}
