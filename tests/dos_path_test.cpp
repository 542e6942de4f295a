// DOS paths on this machine: drives mapped in dosdevices/, components
// matched without regard to ASCII letter case, "." and "..", and names to be
// created taken as written.
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/installation.h"

namespace ringsec {
namespace {

namespace fs = std::filesystem;

// An installation with drives C: and D: mapped; E: is not.
class DosPath : public testing::Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    map_drive_c("drive_c");
    make_dir("drive_d");
    fs::create_directory_symlink(path("drive_d"), path("dosdevices/d:"));
    write_file("RINGSEC.DAT", "");
    write_file("Text/CallBlok.cid", "");
    write_file("drive_c/RA/DBASE.OLD", "");
    write_file("drive_c/bbs/Logs/phone.log", "");
    write_file("drive_c/bbs/\x84.TXT", "");  // a small a-umlaut in code page 437
    write_file("drive_d/users/USERS.DAT", "");
    write_file("drive_d/users/Users.dat", "");
  }

  // The host file that `dos_path` names, as the system would open it.
  std::string resolved(const char* dos_path) const {
    return platform::resolve_dos_path(dir_, dos_path);
  }
  // `host` below the installation, or an absolute path of this machine.
  std::string place(const std::string& host) const { return host[0] == '/' ? host : path(host); }
};

TEST_F(DosPath, NamesTheFileADosProgramWouldOpen) {
  struct {
    const char* dos_path;
    const char* host;  // below the installation directory
  } cases[] = {
      // Drive letters, in either case, with either separator.
      {"C:\\RA\\DBASE.OLD", "drive_c/RA/DBASE.OLD"},
      {"c:/RA/DBASE.OLD", "drive_c/RA/DBASE.OLD"},
      {"D:\\users\\USERS.DAT", "drive_d/users/USERS.DAT"},
      {"D:users\\USERS.DAT", "drive_d/users/USERS.DAT"},  // that drive's root
      {"C:RINGSEC.DAT", "RINGSEC.DAT"},  // drive C's current directory is the installation
      // A leading separator is the root of drive C:; no separator the current directory.
      {"\\RA\\DBASE.OLD", "drive_c/RA/DBASE.OLD"},
      {"/bbs/Logs/phone.log", "drive_c/bbs/Logs/phone.log"},
      {"\\", "drive_c"},
      {"RINGSEC.DAT", "RINGSEC.DAT"},
      // Components matched without regard to letter case, the exact name first.
      {"C:\\ra\\dbase.old", "drive_c/RA/DBASE.OLD"},
      {"TEXT\\CALLBLOK.CID", "Text/CallBlok.cid"},
      {"C:\\BBS\\LOGS\\PHONE.LOG", "drive_c/bbs/Logs/phone.log"},
      {"D:\\USERS\\Users.dat", "drive_d/users/Users.dat"},
      {"D:\\USERS\\USERS.DAT", "drive_d/users/USERS.DAT"},
      {"D:\\USERS\\users.dat", "drive_d/users/USERS.DAT"},  // the first in byte order
      // "." and "..", and repeated separators.
      {"C:\\bbs\\..\\RA\\DBASE.OLD", "drive_c/RA/DBASE.OLD"},
      {"TEXT\\..\\ringsec.dat", "RINGSEC.DAT"},
      {".\\TEXT\\.\\CALLBLOK.CID", "Text/CallBlok.cid"},
      {"C:\\\\RA//\\DBASE.OLD", "drive_c/RA/DBASE.OLD"},
      // Names that match nothing are taken as written, below the matched folders.
      {"C:\\BBS\\LOGS\\New.Log", "drive_c/bbs/Logs/New.Log"},
      {"C:\\BBS\\NEWDIR\\BBS.LOG", "drive_c/bbs/NEWDIR/BBS.LOG"},
      {"C:\\RA\\DBASE.OL", "drive_c/RA/DBASE.OL"},  // no prefix match
      // Only ASCII letters have a case: the capital A-umlaut is another name.
      {"C:\\BBS\\\x8E.TXT", "drive_c/bbs/\x8E.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos_path);
    const std::string host = resolved(c.dos_path);
    ASSERT_FALSE(host.empty());
    // The spelling of the path may differ; the file it names may not.
    EXPECT_EQ(fs::weakly_canonical(host), fs::weakly_canonical(place(c.host)));
  }
}

TEST_F(DosPath, ADriveThatIsNotMappedNamesNothing) {
  for (const char* dos_path : {"E:\\FILE.TXT", "e:FILE.TXT", "Z:\\", "E:"}) {
    EXPECT_EQ(resolved(dos_path), "") << dos_path;
  }
}

TEST_F(DosPath, AnUnmappedDriveCIsTheRootOfThisMachine) {
  fs::remove(path("dosdevices/c:"));
  EXPECT_EQ(resolved("C:\\TMP"), "/tmp");
  EXPECT_EQ(resolved("\\TMP\\"), "/tmp");
  EXPECT_EQ(resolved("\\"), "/");
  // Drive D: stays mapped.
  EXPECT_EQ(fs::weakly_canonical(resolved("D:\\USERS\\USERS.DAT")),
            fs::weakly_canonical(path("drive_d/users/USERS.DAT")));
}

// ".." takes back the component before it, whether that exists or not,
// and never climbs above the root of the drive the path is on; above the
// installation only as far as drive C holds it.
TEST_F(DosPath, DotDotNeverLeavesTheDrive) {
  write_file("drive_c/RINGSEC/RINGSEC.DAT", "");
  struct {
    const char* dos_path;
    const char* host;
  } cases[] = {
      {"C:\\..\\RA\\DBASE.OLD", "drive_c/RA/DBASE.OLD"},
      {"\\..\\..\\..\\RA\\DBASE.OLD", "drive_c/RA/DBASE.OLD"},
      {"C:\\NOSUCH\\..\\RA\\DBASE.OLD", "drive_c/RA/DBASE.OLD"},
      {"D:\\..\\users\\..\\..\\users\\USERS.DAT", "drive_d/users/USERS.DAT"},
      {"C:\\RA\\..\\..", "drive_c"},
      // This installation is not on drive C: it is the top of its paths.
      {"..\\RINGSEC.DAT", "RINGSEC.DAT"},
      {"C:..\\..\\TEXT\\CALLBLOK.CID", "Text/CallBlok.cid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos_path);
    EXPECT_EQ(fs::weakly_canonical(resolved(c.dos_path)), fs::weakly_canonical(path(c.host)));
  }

  // An installation on drive C climbs to that drive's root, and no further.
  const std::string inside = path("drive_c/RINGSEC");
  fs::create_directory(inside + "/dosdevices");
  fs::create_directory_symlink(path("drive_c"), inside + "/dosdevices/c:");
  for (const char* dos_path : {"..\\RA\\DBASE.OLD", "..\\..\\..\\..\\RA\\DBASE.OLD",
                               "RINGSEC\\..\\..\\RA\\DBASE.OLD", "C:..\\..\\RA\\DBASE.OLD"}) {
    EXPECT_EQ(fs::weakly_canonical(platform::resolve_dos_path(inside, dos_path)),
              fs::weakly_canonical(path("drive_c/RA/DBASE.OLD")))
        << dos_path;
  }
}

TEST_F(DosPath, SerialPortsAreMappedOrTheirDefaultDevices) {
  write_file("dosdevices/com2", "");
  EXPECT_EQ(platform::serial_device_path(dir_, 1), "/dev/ttyS0");
  EXPECT_EQ(platform::serial_device_path(dir_, 2), path("dosdevices/com2"));
  EXPECT_EQ(platform::serial_device_path(dir_, 4), "/dev/ttyS3");
}

}  // namespace
}  // namespace ringsec
