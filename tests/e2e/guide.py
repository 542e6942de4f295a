"""The README's guide, as the end-to-end tests run it: its files taken from
the README's fenced blocks, and an installation laid out as it says, in a
folder of the test's own, with the user bbs in a passwd of the test's own.
Standard library only."""

import os
import pwd
import re
import shutil
import tempfile

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(HERE, "..", "..", "README.md")
CAPTURE_BIN = os.environ.get("RINGSEC_CAPTURE_BIN") or os.path.join(
    HERE, "..", "..", "build", "ringsec-capture")

USROBOTICS = {
    "time_template": b"DATE = @1@2\xffTIME = @3@4",
    "name_string": b"NAME = ",
    "long_distance_string": b"NMBR = 1",
    "out_of_area_string": b"NMBR = O",
    "call_block_string": b"NMBR = P",
}
PROBE = b"\x1b[6n\r    \r"


def guide_file(name):
    """The fenced block of the README whose first lines name `name`."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    for block in re.findall(r"^```\n(.*?)^```$", text, re.S | re.M):
        if any(line.startswith("# " + name) for line in block.splitlines()[:2]):
            return block
    raise AssertionError("README has no file %s" % name)


def free_id():
    for uid in range(64990, 60000, -1):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
    raise AssertionError("no free user id")


class Node(harness.Installation):
    """An installation laid out as the README says (`dir`), and beside it, in
    a folder of the test's own (`top`), the programs, a BBS stand-in and a
    passwd that knows the user bbs. Call hand_to_bbs() once the
    installation's files are written."""

    def __init__(self):
        super().__init__(modem_port=1, **USROBOTICS)
        self.top = tempfile.mkdtemp(prefix="ringsec-guide-")
        try:
            self.lay_out()
        except BaseException:
            self.close()
            raise

    def lay_out(self):
        os.chmod(self.top, 0o755)
        self.uid = free_id()
        os.makedirs(os.path.join(self.top, "bin"))
        # The programs, where the BBS's user can reach them.
        self.ringsec = self.copy_program(harness.BIN, "ringsec")
        self.capture = self.copy_program(CAPTURE_BIN, "ringsec-capture")
        self.bbs = os.path.join(self.top, "bin", "bbs")
        with open(self.bbs, "w") as f:
            f.write("#!/bin/sh\necho BBS HERE\ntouch %s/BBS.RAN\nsleep 0.2\n" % self.dir)
        os.chmod(self.bbs, 0o755)

        os.symlink("/dev/tty", self.path("dosdevices/com1"))
        self.write("PHONE.LOG", b"")
        self.write("BBS.LOG", b"")

        with open("/etc/passwd") as f:
            passwd = f.read()
        with open("/etc/group") as f:
            group = f.read()
        self.write_top("passwd", passwd + "bbs:x:%d:%d::/nonexistent:/usr/sbin/nologin\n"
                       % (self.uid, self.uid))
        self.write_top("group", group + "bbs:x:%d:\n" % self.uid)

    def hand_to_bbs(self):
        """chown -R bbs:bbs on the installation."""
        os.chown(self.dir, self.uid, self.uid)
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                os.lchown(os.path.join(root, name), self.uid, self.uid)

    def copy_program(self, source, name):
        target = os.path.join(self.top, "bin", name)
        shutil.copy(source, target)
        os.chmod(target, 0o755)
        return target

    def write_top(self, name, text):
        full = os.path.join(self.top, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def guide_text(self, guide_path):
        """The README's file with this installation's paths in place of the
        README's."""
        text = guide_file(guide_path)
        for old, new in (("/usr/bin/ringsec-capture", self.capture),
                         ("/usr/bin/ringsec", self.ringsec),
                         ("/srv/bbs/bin/bbs", self.bbs)):
            text = text.replace(old, new)
        return re.sub(r"/srv/bbs/node[0-9]+", self.dir, text)

    def write_guide_file(self, target, guide_path, mode):
        """The README's file at the path `target`."""
        with open(target, "w") as f:
            f.write(self.guide_text(guide_path))
        os.chmod(target, mode)

    def close(self):
        super().close()
        if hasattr(self, "top"):
            shutil.rmtree(self.top, ignore_errors=True)
