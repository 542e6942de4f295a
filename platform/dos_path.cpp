#include "platform/dos_path.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of `dir` that `name` stands for: the exact name when it exists,
// else the first (in byte order, so the choice is stable) that matches
// without regard to case, else the name as written.
std::string find_entry(const std::string& dir, const std::string& name) {
  if (exists(join(dir, name))) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  std::vector<std::string> matches;
  while (dirent* entry = readdir(d)) {
    if (equal_ignoring_ascii_case(name, entry->d_name)) matches.emplace_back(entry->d_name);
  }
  closedir(d);
  if (matches.empty()) return name;
  return *std::min_element(matches.begin(), matches.end());
}

// Root of DOS drive `letter` (lower case).
std::string drive_root(const std::string& install_dir, char letter) {
  std::string entry = join(join(install_dir, "dosdevices"), std::string(1, letter) + ":");
  if (exists(entry)) return entry;
  if (letter == 'c') return "/";
  return std::string();
}

// How many levels ".." may climb above the installation directory: up to
// the root of drive C when the installation lies inside it, else none, so
// that a relative path stays on drive C as it does on DOS.
int levels_above_installation(const std::string& install_dir) {
  std::string root = drive_root(install_dir, 'c');
  char real_root[PATH_MAX];
  char real_install[PATH_MAX];
  if (realpath(root.c_str(), real_root) == nullptr ||
      realpath(install_dir.empty() ? "." : install_dir.c_str(), real_install) == nullptr) {
    return 0;
  }
  std::size_t n = std::strlen(real_root);
  if (n == 1) n = 0;  // the machine's root: every directory lies inside it
  if (std::strncmp(real_install, real_root, n) != 0 || real_install[n] != '/') return 0;
  return static_cast<int>(
      std::count(real_install + n, real_install + std::strlen(real_install), '/'));
}

}  // namespace

std::string resolve_dos_path(const std::string& install_dir, const char* dos_path) {
  const char* p = dos_path;
  std::string base;
  bool from_installation = false;
  if (p[0] != '\0' && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char letter = ascii_lower(p[0]);
    p += 2;
    base = drive_root(install_dir, letter);
    if (base.empty()) return std::string();
    // "C:NAME" names the current directory of drive C, which is where
    // RINGSEC runs; on another drive it is that drive's root.
    if (letter == 'c' && !is_separator(*p)) {
      base = install_dir;
      from_installation = true;
    }
  } else if (is_separator(*p)) {
    base = drive_root(install_dir, 'c');
  } else {
    base = install_dir;
    from_installation = true;
  }

  // ".." takes back the component before it, as DOS reads a path, and at
  // the root of the drive it stays there: a path never leaves its drive.
  std::string path = base;
  std::vector<std::size_t> before;  // the length of `path` before each component
  int climbs_left = -1;             // above the installation; counted when first needed
  while (*p != '\0') {
    while (is_separator(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && !is_separator(*p)) ++p;
    if (p == start) break;
    std::string name(start, p);
    if (name == ".") continue;
    if (name == "..") {
      if (!before.empty()) {
        path.resize(before.back());
        before.pop_back();
      } else if (from_installation) {
        if (climbs_left < 0) climbs_left = levels_above_installation(install_dir);
        if (climbs_left > 0) {
          --climbs_left;
          path = join(path, name);
        }
      }
      continue;
    }
    before.push_back(path.size());
    path = join(path, find_entry(path, name));
  }
  return path.empty() ? std::string(".") : path;
}

std::string serial_device_path(const std::string& install_dir, int com_number) {
  std::string entry = join(join(install_dir, "dosdevices"), "com" + std::to_string(com_number));
  if (exists(entry)) return entry;
  return "/dev/ttyS" + std::to_string(com_number - 1);
}

std::string mailbox_path(const std::string& install_dir) {
  std::string entry = join(join(install_dir, "dosdevices"), "int65");
  return exists(entry) ? entry : std::string();
}

}  // namespace platform
