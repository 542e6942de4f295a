"""One line that Debian's mgetty answers call after call, as init respawns
it: a private mount namespace (its /etc/mgetty, /var/log, /run, /dev and
user database the test's own) whose shell starts mgetty once for each call
the test asks for, on a new pseudo-terminal line played by the scripted
modem of test_mgetty.py. Between calls nothing of the line runs but that
shell, so what a call left behind (a process, a descriptor, a lock file, a
pseudo-terminal) can be counted. Standard library only; run as root."""

import ctypes
import errno
import os
import signal
import subprocess
import time

import harness
from harness import check
from test_mgetty import MGETTY, Modem

# /dev is a folder of the test's own (the devices bound onto files in it
# inside the namespace), so ttyS0 can be pointed at each call's line from
# outside.
NAMESPACE_SCRIPT = r"""
set -e
T=$1 MGETTY=$2
for n in null zero full random urandom tty ptmx; do mount --bind "/dev/$n" "$T/dev/$n"; done
mount --bind /dev/pts "$T/dev/pts"
mount --rbind "$T/dev" /dev
mount --bind "$T/etc" /etc/mgetty
mount --bind "$T/passwd" /etc/passwd
mount --bind "$T/group" /etc/group
mount --bind "$T/log" /var/log
mount --bind "$T/run" /run
set +e
while read -r go < "$T/next" && [ "$go" = call ]; do
  setpriv --bounding-set=-sys_time -- "$MGETTY" ttyS0
done
"""

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Orphans of the test's processes come to the test, not to init, so
    that a process a call left behind stays among the test's descendants."""
    libc = ctypes.CDLL(None, use_errno=True)
    check(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0, "prctl(PR_SET_CHILD_SUBREAPER)")


def descendants(root):
    """The living processes below `root`: pid -> command name."""
    return {pid: command for pid, (state, command) in harness.processes_below({root}).items()
            if state != "Z"}


def reap_orphans(keep):
    """Reaps the ended orphans that came to this process, leaving `keep`."""
    while True:
        try:
            info = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        except ChildProcessError:
            return
        if info is None or info.si_pid in keep:
            return
        os.waitpid(info.si_pid, 0)


def open_descriptors(pid):
    """The targets of the open descriptors of `pid`."""
    folder = "/proc/%d/fd" % pid
    targets = []
    for fd in os.listdir(folder):
        try:
            targets.append(os.readlink(os.path.join(folder, fd)))
        except OSError:
            pass
    return targets


class MgettyLine:
    """mgetty on one line of `node` (a guide.Node with mgetty's files in
    its etc/, log/mgetty and run/lock), started again for every call."""

    def __init__(self, node):
        self.node = node
        os.makedirs(os.path.join(node.top, "dev", "pts"))
        for n in ("null", "zero", "full", "random", "urandom", "tty", "ptmx"):
            open(os.path.join(node.top, "dev", n), "a").close()
        self.next = os.path.join(node.top, "next")
        os.mkfifo(self.next)
        self.log = os.path.join(node.top, "log", "mgetty", "mg_ttyS0.log")
        self.line_link = os.path.join(node.top, "dev", "ttyS0")
        self.shell = harness.start_in_private_mounts(NAMESPACE_SCRIPT, [node.top, MGETTY],
                                                     stderr=subprocess.PIPE)

    def log_size(self):
        try:
            return os.path.getsize(self.log)
        except OSError:
            return 0

    def logged_after_set_up(self, since):
        """What mgetty has logged since `since` after its last set-up command,
        each line without its time stamp and line name."""
        text = self.logged(since)
        at = text.rfind(b"AT#CID=1")
        lines = text[at:].splitlines()[1:] if at >= 0 else []
        return b"\n".join(line.split(b"  ", 1)[-1] for line in lines)

    def logged(self, since):
        """What mgetty has logged since the offset `since`."""
        try:
            with open(self.log, "rb") as f:
                f.seek(since)
                return f.read()
        except OSError:
            return b""

    def start_mgetty(self, deadline):
        """Tells the namespace's shell to start mgetty once."""
        while True:
            if self.shell.poll() is not None:
                raise AssertionError("the line's shell ended: %r" % self.shell.stderr.read())
            try:
                fd = os.open(self.next, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as e:
                if e.errno != errno.ENXIO or time.monotonic() > deadline:
                    raise
                time.sleep(0.01)
        os.write(fd, b"call\n")
        os.close(fd)

    def call(self, cid_lines, caller, denied=False, seconds=40):
        """One call, as test_mgetty's: mgetty started for it on a new line,
        the modem initialised, RING, the caller-ID lines, RING, and after
        CONNECT `caller(modem)` on every pump until the line is let go.
        With `denied`, mgetty is to turn the call away unanswered: once it
        has logged that, the modem is switched off, which ends mgetty.
        Returns the modem (its commands and what the line sent)."""
        modem = Modem()
        if os.path.lexists(self.line_link):
            os.unlink(self.line_link)
        os.symlink(modem.slave_name, self.line_link)
        since = self.log_size()
        deadline = time.monotonic() + seconds
        try:
            self.start_mgetty(deadline)
            rang = False
            while time.monotonic() < deadline and not modem.closed:
                modem.pump(0.02)
                # mgetty waits for the first RING once it has logged
                # "waiting..." after the last command of its set-up (a
                # warning may follow that line).
                if not rang and b"AT#CID=1" in modem.commands and \
                        b"\nwaiting..." in b"\n" + self.logged_after_set_up(since):
                    modem.send(b"\r\nRING\r\n")
                    time.sleep(0.05)
                    modem.send(b"".join(b"\r\n" + line for line in cid_lines) + b"\r\n\r\n")
                    time.sleep(0.05)
                    modem.send(b"\r\nRING\r\n")
                    rang = True
                if modem.connected:
                    caller(modem)
                if denied and rang and b"denied caller" in self.logged(since):
                    modem.hang_up()
            check(modem.closed, "the line was not let go within %d s; commands %r, received %r; "
                  "mgetty logged:\n%s" % (seconds, modem.commands, modem.received[-300:],
                                          self.logged(since)[-1500:].decode(errors="replace")))
        finally:
            modem.close()
        return modem

    def stop(self):
        """Ends the shell's loop, and with it the namespace; after a call
        that failed, first what still runs of it (mgetty leads a session of
        its own)."""
        for pid in descendants(self.shell.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.shell.poll() is None:
            try:
                fd = os.open(self.next, os.O_WRONLY | os.O_NONBLOCK)
                os.write(fd, b"stop\n")
                os.close(fd)
                self.shell.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                pass
        harness.stop_session(self.shell)
        self.shell.stderr.close()



class PortCall:
    """One call on one port of a guide.GuideMachine mounted in the test's
    own namespace (mount_here): Debian's mgetty started for it as the unit
    starts it, on a new pseudo-terminal line that /dev/PORT links to, played
    by the scripted modem; its log is /var/log/mgetty/mg_PORT.log. Several
    run at once: step() each in turn until done(). The modem sends
    `cid_lines` between the first and the second RING, or, with
    `cid_first`, before the first; after CONNECT `caller(modem)` runs on
    every step. With `denied`, mgetty is to leave the call unanswered: once
    its log says it denied the caller, the modem is switched off, which ends
    mgetty."""

    def __init__(self, port, cid_lines, caller, denied=False, cid_first=False):
        self.port = port
        self.cid_lines = cid_lines
        self.caller = caller
        self.denied = denied
        self.cid_first = cid_first
        self.modem = Modem()
        self.log = "/var/log/mgetty/mg_%s.log" % port
        self.since = os.path.getsize(self.log) if os.path.exists(self.log) else 0
        link = "/dev/" + port
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(self.modem.slave_name, link)
        self.rang = False
        self.mgetty = subprocess.Popen(
            ["setpriv", "--bounding-set=-sys_time", "--", MGETTY, port],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)

    def logged(self):
        """What mgetty has logged for this call."""
        try:
            with open(self.log, "rb") as f:
                f.seek(self.since)
                return f.read()
        except OSError:
            return b""

    def waiting(self):
        """mgetty waits for a RING once it has logged "waiting..." after the
        last command of its set-up."""
        text = self.logged()
        at = text.rfind(b"AT#CID=1")
        lines = text[at:].splitlines()[1:] if at >= 0 else []
        return any(line.split(b"  ", 1)[-1] == b"waiting..." for line in lines)

    def ring(self):
        message = b"".join(b"\r\n" + line for line in self.cid_lines) + b"\r\n\r\n"
        if self.cid_first:
            self.modem.send(message)
            time.sleep(0.05)
        self.modem.send(b"\r\nRING\r\n")
        if not self.cid_first:
            time.sleep(0.05)
            self.modem.send(message)
        time.sleep(0.05)
        self.modem.send(b"\r\nRING\r\n")
        self.rang = True

    def step(self):
        modem = self.modem
        modem.pump(0.02)
        if not self.rang and b"AT#CID=1" in modem.commands and self.waiting():
            self.ring()
        if modem.connected and not modem.closed:
            self.caller(modem)
        if self.denied and self.rang and b"denied caller" in self.logged():
            modem.hang_up()

    def done(self):
        return self.modem.closed

    def close(self):
        """Ends what is left of the call (mgetty leads a session of its
        own) and lets go of the line."""
        try:
            self.mgetty.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(self.mgetty.pid, signal.SIGKILL)
            self.mgetty.wait()
        self.modem.close()


def run_calls(calls, seconds=40):
    """Steps `calls` (PortCall) in turn until every line is let go, then
    closes them; fails naming the calls whose line was still held after
    `seconds`."""
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline and not all(c.done() for c in calls):
            for c in calls:
                if not c.done():
                    c.step()
        held = [c for c in calls if not c.done()]
        check(not held, "\n".join(
            "the line %s was not let go within %d s; commands %r, received %r; mgetty logged:\n%s"
            % (c.port, seconds, c.modem.commands, c.modem.received[-300:],
               c.logged()[-1500:].decode(errors="replace")) for c in held))
    finally:
        for c in calls:
            c.close()
