// DOS paths on this machine: drives mapped in dosdevices/, components
// matched without regard to ASCII letter case, "." and "..", and names to be
// created taken as written.
#include "platform/dos_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/dos_file.h"
#include "platform/locked_append.h"
#include "platform/posix_mailbox.h"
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

  // The host file that `dos_path` names, as the system would open it;
  // empty for a path on no drive.
  std::string resolved(const char* dos_path, const std::string& from = std::string()) const {
    platform::Installation installation = platform::Installation::open(from.empty() ? dir_ : from);
    platform::DosPlace place = platform::locate_dos_path(installation, dos_path);
    return place.folder ? place.host_path() : std::string();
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
  platform::Installation installation = platform::Installation::open(dir_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos_path);
    EXPECT_EQ(fs::weakly_canonical(resolved(c.dos_path)), fs::weakly_canonical(path(c.host)));
    // Found, and opened: ".." takes a name back whether it is there or not.
    platform::DosPlace place = platform::locate_dos_path(installation, c.dos_path);
    EXPECT_TRUE(place.found());
  }

  // An installation on drive C climbs to that drive's root, and no further.
  const std::string inside = path("drive_c/RINGSEC");
  fs::create_directory(inside + "/dosdevices");
  fs::create_directory_symlink(path("drive_c"), inside + "/dosdevices/c:");
  for (const char* dos_path : {"..\\RA\\DBASE.OLD", "..\\..\\..\\..\\RA\\DBASE.OLD",
                               "RINGSEC\\..\\..\\RA\\DBASE.OLD", "C:..\\..\\RA\\DBASE.OLD"}) {
    EXPECT_EQ(fs::weakly_canonical(resolved(dos_path, inside)),
              fs::weakly_canonical(path("drive_c/RA/DBASE.OLD")))
        << dos_path;
  }
}

TEST_F(DosPath, SerialPortsAreMappedOrTheirDefaultDevices) {
  write_file("dosdevices/com2", "");
  platform::Installation installation = platform::Installation::open(dir_);
  EXPECT_EQ(platform::serial_device_place(installation, 1).host_path(), "/dev/ttyS0");
  EXPECT_EQ(fs::weakly_canonical(platform::serial_device_place(installation, 2).host_path()),
            fs::weakly_canonical(path("dosdevices/com2")));
  EXPECT_EQ(platform::serial_device_place(installation, 4).host_path(), "/dev/ttyS3");
}

// Only a name that is not there is missing: a link that leads nowhere, a
// loop, or a file where a folder should be is a path that cannot be used.
TEST_F(DosPath, OnlyANameThatIsNotThereIsMissing) {
  fs::create_symlink(path("gone"), path("DANGLING.DAT"));
  fs::create_symlink(path("LOOP.DAT"), path("LOOP.DAT"));
  write_file("PLAIN", "");
  fs::create_directory_symlink(path("nowhere"), path("dosdevices/e:"));
  struct {
    const char* dos_path;
    platform::FaultKind kind;
    int error;  // of the open; 0 where the open works
  } cases[] = {
      {"NOSUCH.DAT", platform::FaultKind::NotFound, ENOENT},
      {"NOSUCH\\FILE.DAT", platform::FaultKind::NotFound, ENOENT},
      {"DANGLING.DAT", platform::FaultKind::Failed, ENOENT},
      {"LOOP.DAT", platform::FaultKind::Failed, ELOOP},
      {"PLAIN\\FILE.DAT", platform::FaultKind::Failed, ENOTDIR},
      {"E:\\FILE.DAT", platform::FaultKind::Failed, ENOENT},    // a drive that leads nowhere
      {"F:\\FILE.DAT", platform::FaultKind::NotFound, ENOENT},  // a drive that is not mapped
      {"RINGSEC.DAT", platform::FaultKind::None, 0},
  };
  platform::Installation installation = platform::Installation::open(dir_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos_path);
    platform::OpenResult opened =
        platform::open_place(platform::locate_dos_path(installation, c.dos_path),
                             platform::OpenMode::ReadText, platform::Sharing::DenyWrite);
    EXPECT_EQ(opened.error.kind, c.kind);
    EXPECT_EQ(opened.error.system_error, c.error);
  }
  // A file to be created is created at its own name, never where a link
  // that leads nowhere points.
  platform::OpenResult created =
      platform::open_place(platform::locate_dos_path(installation, "DANGLING.DAT"),
                           platform::OpenMode::AppendText, platform::Sharing::DenyWrite);
  EXPECT_EQ(created.error.kind, platform::FaultKind::Failed);
  EXPECT_FALSE(fs::exists(path("gone")));
  EXPECT_TRUE(platform::open_place(platform::locate_dos_path(installation, "NEW.LOG"),
                                   platform::OpenMode::AppendText, platform::Sharing::DenyWrite));
}

// A path found is used through the folders it was found in: a folder
// renamed and another put in its place between the finding and the open
// changes nothing.
TEST_F(DosPath, AFolderSwappedAfterTheFindingIsNotFollowed) {
  write_file("Text/CALLDEMO.CID", "the sysop's message\r\n");
  platform::Installation installation = platform::Installation::open(dir_);
  platform::DosPlace place = platform::locate_dos_path(installation, "TEXT\\CALLDEMO.CID");
  fs::rename(path("Text"), path("Moved"));
  write_file("Text/CALLDEMO.CID", "someone else's file\r\n");
  platform::OpenResult opened =
      platform::open_place(place, platform::OpenMode::ReadBinary, platform::Sharing::DenyWrite);
  ASSERT_TRUE(opened);
  char buffer[64] = {};
  opened.file->read(buffer, sizeof buffer - 1);
  EXPECT_STREQ(buffer, "the sysop's message\r\n");
}

// As root on root's own installation, a link is followed and a folder
// passed through only where root alone can change it; as the owner, every
// path resolves as before.
TEST_F(DosPath, RootAloneFollowsOnlyWhatRootAloneCanChange) {
  const bool root = geteuid() == 0;
  make_dir("shared");
  write_file("shared/RINGSEC.DAT", "");
  write_file("open/USERS.BBS", "");
  fs::permissions(path("open"), fs::perms::group_write, fs::perm_options::add);
  write_file("sticky/USERS.BBS", "");
  fs::permissions(path("sticky"), fs::perms::all | fs::perms::sticky_bit);
  fs::create_symlink(path("shared/RINGSEC.DAT"), path("LINKED.DAT"));
  fs::create_directory_symlink(path("open"), path("dosdevices/g:"));
  fs::create_directory_symlink(path("drive_d"), path("dosdevices/h:"));
  write_file("shared/OPEN.DAT", "");
  fs::permissions(path("shared/OPEN.DAT"), fs::perms::others_write, fs::perm_options::add);
  if (root) {
    write_file("users/USERS.BBS", "");
    ASSERT_EQ(chown(path("users").c_str(), 4250, 4251), 0);
    // Put in a sticky folder by another user, and given away in root's own.
    write_file("sticky/PHONE.LOG", "");
    ASSERT_EQ(chown(path("sticky/PHONE.LOG").c_str(), 4250, 4251), 0);
    write_file("shared/THEIRS.LST", "");
    ASSERT_EQ(chown(path("shared/THEIRS.LST").c_str(), 4250, 4251), 0);
    fs::create_symlink(path("shared/RINGSEC.DAT"), path("THEIRS.DAT"));
    ASSERT_EQ(lchown(path("THEIRS.DAT").c_str(), 4250, 4251), 0);
  }
  struct {
    const char* dos_path;
    bool root_only;   // the case needs root to be set up
    const char* why;  // "" where root may go
  } cases[] = {
      {"LINKED.DAT", false, ""},
      {"SHARED\\RINGSEC.DAT", false, ""},
      {"STICKY\\USERS.BBS", false, ""},  // sticky, as /tmp
      {"H:\\USERS\\USERS.DAT", false, ""},
      {"OPEN\\USERS.BBS", false, "the folder open is writable by its group"},
      {"G:\\USERS.BBS", false, "the folder open is writable by its group"},
      {"USERS\\USERS.BBS", true, "the folder users is owned by user 4250"},
      {"THEIRS.DAT", true, "the link THEIRS.DAT is owned by user 4250"},
      {"SHARED\\OPEN.DAT", false, "the file OPEN.DAT is writable by others"},
      {"STICKY\\PHONE.LOG", true, "the file PHONE.LOG is owned by user 4250"},
      {"SHARED\\THEIRS.LST", true, "the file THEIRS.LST is owned by user 4250"},
  };
  platform::Installation installation = platform::Installation::open(dir_);
  for (const auto& c : cases) {
    if (c.root_only && !root) continue;
    SCOPED_TRACE(c.dos_path);
    installation.set_trust(platform::PathTrust::User);
    EXPECT_TRUE(platform::locate_dos_path(installation, c.dos_path).found());
    installation.set_trust(platform::PathTrust::RootAlone);
    platform::DosPlace place = platform::locate_dos_path(installation, c.dos_path);
    if (*c.why == '\0') {
      EXPECT_TRUE(place.found()) << place.why;
    } else {
      EXPECT_EQ(place.fault.kind, platform::FaultKind::Untrusted);
      EXPECT_EQ(place.why, c.why);
      platform::OpenResult opened =
          platform::open_place(place, platform::OpenMode::ReadText, platform::Sharing::DenyWrite);
      EXPECT_EQ(opened.error.kind, platform::FaultKind::Untrusted);
    }
  }
}

// As root alone, what is opened is judged as well as what was found: a
// file put at a name missing when it was found (in a sticky folder, as
// /tmp) that others may write is used by none of the ways a file is opened.
TEST_F(DosPath, AsRootAloneAFilePutAtTheNameSinceTheFindingIsNotUsed) {
  make_dir("sticky");
  fs::permissions(path("sticky"), fs::perms::all | fs::perms::sticky_bit);
  platform::Installation installation = platform::Installation::open(dir_);
  installation.set_trust(platform::PathTrust::RootAlone);
  platform::DosPlace place = platform::locate_dos_path(installation, "STICKY\\BBS.LOG");
  ASSERT_TRUE(place.found()) << place.why;  // a name to create
  write_file("sticky/BBS.LOG", "12/22 10:30 999-999-9999 FORGED\r\n");
  fs::permissions(path("sticky/BBS.LOG"), fs::perms::others_write, fs::perm_options::add);

  EXPECT_FALSE(platform::open_at_place(place, O_RDONLY));
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(platform::fault_of_place_open(place, errno).kind, platform::FaultKind::Untrusted);
  EXPECT_EQ(platform::open_place(place, platform::OpenMode::ReadText, platform::Sharing::DenyWrite)
                .error.kind,
            platform::FaultKind::Untrusted);
  EXPECT_EQ(platform::open_under_lock(place, 0).fault.kind, platform::FaultKind::Untrusted);
  platform::MailboxFile mailbox;
  EXPECT_FALSE(mailbox.open(place));
  // As the owner of the installation, the same file is the user's to use.
  installation.set_trust(platform::PathTrust::User);
  EXPECT_TRUE(platform::open_at_place(platform::locate_dos_path(installation, "STICKY\\BBS.LOG"),
                                      O_RDONLY));
}

// Started as root, the installation it is told of is found through links
// of root's alone: a user who may rename in a folder of the way cannot
// point root at another installation with a link of theirs.
TEST_F(DosPath, AsRootTheInstallationIsFoundThroughLinksOfRootsAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  make_dir("real");
  fs::create_directory_symlink(path("real"), path("roots"));
  fs::create_directory_symlink(path("real"), path("theirs"));
  ASSERT_EQ(lchown(path("theirs").c_str(), 4250, 4251), 0);
  EXPECT_TRUE(platform::Installation::open(path("roots")).is_open());
  platform::Fault fault;
  std::string why;
  EXPECT_FALSE(platform::Installation::open(path("theirs"), &fault, &why).is_open());
  EXPECT_EQ(fault.kind, platform::FaultKind::Untrusted);
  EXPECT_EQ(why, "the link theirs is owned by user 4250");
}

}  // namespace
}  // namespace ringsec
