"""The README's guide, as the end-to-end tests run it: its files and steps
taken from the README's fenced blocks and its setup keys from its table;
either an installation laid out as it says, in a folder of the test's own,
with the user bbs in a passwd of the test's own (Node), or a machine of the
test's own on which the guide's steps run as written (GuideMachine).
Standard library only."""

import fcntl
import os
import pty
import pwd
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time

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


def readme():
    with open(README, encoding="utf-8") as f:
        return f.read()


def guide_blocks():
    """The README's fenced blocks, in their order."""
    return re.findall(r"^```\n(.*?)^```$", readme(), re.S | re.M)


def indented_block_after(words):
    """The README's indented block that follows the paragraph ending in
    `words`, without its indent."""
    text = readme()
    at = text.index(words + "\n\n") + len(words) + 2
    lines = []
    for line in text[at:].splitlines():
        if not line.startswith("    "):
            break
        lines.append(line[4:])
    return "\n".join(lines) + "\n"


def guide_index(name):
    for n, block in enumerate(guide_blocks()):
        if any(line.startswith("# " + name) for line in block.splitlines()[:2]):
            return n
    raise AssertionError("README has no file %s" % name)


def guide_file(name):
    """The fenced block of the README whose first lines name `name`."""
    return guide_blocks()[guide_index(name)]


def block_after(name):
    """The fenced block that follows the one named `name`."""
    return guide_blocks()[guide_index(name) + 1]


KEY_NAMES = {"ENTER": b"\r", "BACKSPACE": b"\x7f"}  # the terminal's erase key


def setup_keys():
    """The keys of the README's table for the setup screen, in order, as a
    terminal sends them."""
    rows = re.search(r"^\| keys \| what they set \|\n\|---\|---\|\n((?:\|.*\n)+)",
                     readme(), re.M)
    if rows is None:
        raise AssertionError("README has no table of setup keys")
    keys = []
    for row in rows.group(1).splitlines():
        for key in re.findall(r"`([^`]+)`", row.split("|")[1]):
            keys.append(KEY_NAMES.get(key, key.encode()))
    return keys


def free_id():
    for uid in range(64990, 60000, -1):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
    raise AssertionError("no free user id")


def without_entry(path, name):
    """The account file `path` without the entry of `name`."""
    with open(path) as f:
        return "".join(line for line in f if line.split(":")[0] != name)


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

        # The test's own bbs, also on a machine that has a user bbs already
        # (a sysop's, who has followed the README).
        passwd = without_entry("/etc/passwd", "bbs")
        group = without_entry("/etc/group", "bbs")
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


# The machine of the test's own: /etc and /usr are overlays whose changes
# land in the test's folders (/etc with a passwd and group copied from this
# machine's, and shadow files of the test's own, so that no password hash is
# read; /usr with the build installed into it, as the package installs it),
# and /srv is a folder of the test's own. No step can set the clock.
MACHINE_MOUNTS = r"""
set -e
T=$1; shift
W=$(mktemp -d "$T/work.XXXXXX")
mkdir "$W/etc" "$W/usr"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$T/etc,workdir=$W/etc" /etc
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$T/usr,workdir=$W/usr" /usr
mount --bind "$T/srv" /srv
"""

RUN_SCRIPT = r"""
cd /root 2>/dev/null || cd /
exec setpriv --bounding-set=-sys_time -- bash -e -c "$1"
"""

STEP_SCRIPT = MACHINE_MOUNTS + RUN_SCRIPT

# What mount_here() adds: /var an overlay too (apt's and dpkg's state,
# mgetty's and telnetd's logs), and /run a folder of the test's own (lock
# files, utmp).
HERE_MOUNTS = MACHINE_MOUNTS + r"""
mkdir "$W/var"
mount -t overlay overlay -o "lowerdir=/var,upperdir=$T/var,workdir=$W/var" /var
mount --bind "$T/run" /run
"""

# The devices a /dev of the test's own holds, bound from the machine's.
DEVICES = ("null", "zero", "full", "random", "urandom", "tty")


def build_dir():
    """The build tree of the program under test."""
    top = os.path.dirname(os.path.abspath(harness.BIN))
    if not os.path.exists(os.path.join(top, "CMakeCache.txt")):
        raise AssertionError("%s is not a CMake build tree" % top)
    return top


def plain(screen):
    """A terminal's bytes without their colours and cursor moves."""
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", screen)


class GuideMachine:
    """A machine on which the README's steps run as root, as written: the
    build installed under /usr (unless `install` is false: the package is
    then the test's to install), a private /etc and /srv (see
    MACHINE_MOUNTS). Each step runs in a mount namespace of its own, or,
    after mount_here(), in the one the test runs in; such a machine is made
    in the folder of that namespace (`parent`), which is removed once the
    namespace, and with it what is mounted on the machine's files, has
    gone."""

    def __init__(self, install=True, parent=None):
        self.top = tempfile.mkdtemp(prefix="ringsec-machine-", dir=parent)
        self.here = False
        try:
            for d in ("etc", "usr", "srv", "var", "run/lock", "dev"):
                os.makedirs(os.path.join(self.top, d))
            os.chmod(self.top, 0o755)
            self.private_accounts()
            if install:
                subprocess.run(["cmake", "--install", build_dir(), "--prefix",
                                os.path.join(self.top, "usr")],
                               check=True, stdout=subprocess.DEVNULL)
        except BaseException:
            self.close()
            raise

    def mount_here(self):
        """Makes this the machine of the mount namespace the test runs in,
        which must be a private one (private_mounts.run_inside): /etc, /usr
        and /var overlays, /srv and /run folders of the test's own, and a
        /dev of its own, with the machine's devices and terminals and an
        empty /dev/log for a private_mounts.SystemLog to bind over. Device
        links such as /dev/ttyS0 are then made there as in any /dev."""
        subprocess.run(["sh", "-c", HERE_MOUNTS, "mounts", self.top], check=True)
        dev = os.path.join(self.top, "dev")
        for name in DEVICES + ("log",):
            open(os.path.join(dev, name), "w").close()
        for name in DEVICES:
            subprocess.run(["mount", "--bind", "/dev/" + name, os.path.join(dev, name)],
                           check=True)
        os.mkdir(os.path.join(dev, "pts"))
        subprocess.run(["mount", "--bind", "/dev/pts", os.path.join(dev, "pts")], check=True)
        os.symlink("pts/ptmx", os.path.join(dev, "ptmx"))
        os.symlink("/proc/self/fd", os.path.join(dev, "fd"))
        subprocess.run(["mount", "--rbind", dev, "/dev"], check=True)
        self.here = True

    def step_command(self, script):
        if self.here:
            return ["sh", "-c", RUN_SCRIPT, "step", script]
        return ["unshare", "-m", "sh", "-c", STEP_SCRIPT, "step", self.top, script]

    def private_accounts(self):
        """The machine's accounts but the guide's user `bbs`, whom the steps
        make, as on a machine where no BBS ran before."""
        etc = os.path.join(self.top, "etc")
        for name in ("passwd", "group"):
            with open(os.path.join(etc, name), "w") as f:
                f.write(without_entry("/etc/" + name, "bbs"))
        with open(os.path.join(etc, "passwd")) as f:
            users = [line.split(":")[0] for line in f if line.strip()]
        with open(os.path.join(etc, "group")) as f:
            groups = [line.split(":")[0] for line in f if line.strip()]
        for name, lines in (("shadow", ["%s:*:19000:0:99999:7:::" % u for u in users]),
                            ("gshadow", ["%s:*::" % g for g in groups])):
            path = os.path.join(etc, name)
            with open(path, "w") as f:
                f.write("\n".join(lines) + "\n")
            os.chmod(path, 0o600)

    def path(self, machine_path):
        """Where a path under the machine's /srv, /etc or /usr is kept."""
        return os.path.join(self.top, machine_path.lstrip("/"))

    def run_step(self, script, prelude=""):
        """Runs a README block as a root shell runs it pasted, stopping at the
        first command that fails; returns its output."""
        done = subprocess.run(self.step_command(prelude + script),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        output = (done.stdout + done.stderr).decode("utf-8", "replace")
        harness.check(done.returncode == 0, "the step failed (exit %d):\n%s\n%s"
                      % (done.returncode, script, output))
        return output

    def run_in_terminal(self, script, keys=(), ready=b"", timeout=30):
        """Runs `script` as run_step() does, with a pseudo-terminal of 80 x 25
        as its terminal; once `ready` has been shown, types `keys`, one at a
        time, each after the screen has settled. Returns the exit code and
        what the terminal showed."""
        argv = self.step_command(script)
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        shown = b""
        deadline = time.monotonic() + timeout
        keys = list(keys)

        def read(wait):
            nonlocal shown
            ready_fds, _, _ = select.select([fd], [], [], wait)
            if not ready_fds:
                return False
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            shown += data
            return bool(data)

        try:
            while time.monotonic() < deadline:
                got = read(0.3)
                if keys and not got and ready in plain(shown):  # settled
                    os.write(fd, keys.pop(0))
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    while read(0.1):
                        pass
                    harness.check(not keys, "the program ended before the keys %r; screen %r"
                                  % (keys, shown[-400:]))
                    return os.waitstatus_to_exitcode(status), shown
            os.killpg(pid, signal.SIGKILL)  # the terminal's session, everything in it
            os.waitpid(pid, 0)
            raise AssertionError("%r did not end within %d s; screen %r"
                                 % (script, timeout, shown[-400:]))
        finally:
            os.close(fd)

    def close(self):
        shutil.rmtree(self.top, ignore_errors=True)
