"""A mount namespace of a test's own, as root: the test's own files bound
over system places (/etc/passwd, /etc/group, /dev/log) for the length of
one test function, so that the machine stays as it was, and a system log
of the test's own that the programs under test write to. Standard library
only."""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import traceback

from harness import check

INSIDE = "--in-private-mounts"


def run_inside(test_file, function, timeout=300):
    """Runs `function` (a function of the test file `test_file`, named in
    the file's serve_inside() table) in a mount namespace of its own, with a
    folder of its own for what it binds, removed once the namespace has
    gone. When that cannot be, says why it is skipped and returns."""
    if os.geteuid() != 0:
        print("skipped: binding files over /etc and /dev needs root")
        return
    if shutil.which("unshare") is None or subprocess.run(
            ["unshare", "-m", "true"], capture_output=True).returncode != 0:
        print("skipped: no private mount namespace here (unshare -m fails)")
        return
    folder = tempfile.mkdtemp(prefix="ringsec-mounts-")
    try:
        out = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable,
                              os.path.abspath(test_file), INSIDE, function.__name__, folder],
                             capture_output=True, timeout=timeout)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    check(out.returncode == 0, "in the private mounts: %s%s" % (
        out.stdout.decode(errors="replace"), out.stderr.decode(errors="replace")))


def serve_inside(functions):
    """Where the command line asks for one of `functions` in the namespace,
    runs it with its folder and exits: 0 when it passed."""
    if len(sys.argv) != 4 or sys.argv[1] != INSIDE:
        return
    by_name = {f.__name__: f for f in functions}
    try:
        by_name[sys.argv[2]](sys.argv[3])
    except Exception:  # noqa: BLE001 - the outer test reports it
        traceback.print_exc()
        sys.exit(1)
    sys.exit(0)


def bind(source, target):
    subprocess.run(["mount", "--bind", source, target], check=True)


def bind_user_database(folder, passwd, group):
    """/etc/passwd and /etc/group are the texts `passwd` and `group`."""
    for name, text in (("passwd", passwd), ("group", group)):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o644)
        bind(path, "/etc/" + name)


# A message as glibc's syslog() sends it: <PRIORITY>TIMESTAMP IDENT[PID]: TEXT
# (the [PID] left out by a program that does not give it, as tmux's utempter)
MESSAGE = re.compile(rb"^<(\d+)>\w{3} [ \d]\d \d\d:\d\d:\d\d ([^\[: ]+)(?:\[(\d+)\])?: (.*)$",
                     re.S)

# LOG_DAEMON with error, warning and notice priority.
ERROR, WARNING, NOTICE = 3 * 8 + 3, 3 * 8 + 4, 3 * 8 + 5


class SystemLog:
    """A datagram socket of the test's own at /dev/log: bound over the
    machine's, or, where there is none, in a /dev of the namespace's own
    that holds the machine's devices and terminals besides it."""

    def __init__(self, folder):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        if os.path.lexists("/dev/log"):
            path = os.path.join(folder, "log")
            self.sock.bind(path)
            bind(path, "/dev/log")
        else:
            dev = os.path.join(folder, "dev")
            os.mkdir(dev)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", dev], check=True)
            for name in ("null", "zero", "full", "random", "urandom", "tty"):
                open(os.path.join(dev, name), "w").close()
                bind("/dev/" + name, os.path.join(dev, name))
            os.mkdir(os.path.join(dev, "pts"))
            bind("/dev/pts", os.path.join(dev, "pts"))
            # New terminals come from the pseudo-terminals' own multiplexer.
            os.symlink("pts/ptmx", os.path.join(dev, "ptmx"))
            os.symlink("/proc/self/fd", os.path.join(dev, "fd"))
            self.sock.bind(os.path.join(dev, "log"))
            subprocess.run(["mount", "--rbind", dev, "/dev"], check=True)
        os.chmod(self.sock.getsockname(), 0o666)
        self.messages = []
        self.bad = []
        self.taken = 0  # messages there at the last read
        self.arrived = threading.Condition()
        # Taken as they come: the socket's queue holds only a few, and a
        # program whose message finds it full waits for room.
        threading.Thread(target=self.receive, daemon=True).start()

    def receive(self):
        while True:
            data = self.sock.recv(65536)
            match = MESSAGE.match(data)
            with self.arrived:
                if match is None:
                    self.bad.append(data)
                else:
                    pid = match.group(3)
                    self.messages.append((int(match.group(1)), match.group(2).decode(),
                                          int(pid) if pid else None, match.group(4)))
                self.arrived.notify_all()

    def read(self, wait=0.5):
        """Every message that has arrived, as (priority, ident, pid, text)
        with the text in bytes (the pid None where the message has none);
        waits up to `wait` seconds for the first since the last read, then
        until none has come for 0.05 s."""
        with self.arrived:
            if len(self.messages) + len(self.bad) == self.taken:
                self.arrived.wait(wait)
            while True:
                count = len(self.messages) + len(self.bad)
                self.arrived.wait(0.05)
                if len(self.messages) + len(self.bad) == count:
                    break
            check(not self.bad, "not a syslog message: %r" % self.bad[:1])
            self.taken = len(self.messages) + len(self.bad)
            return list(self.messages)

    def texts(self, ident="ringsec", wait=0.5):
        """The texts logged under `ident`."""
        return [text for _, who, _, text in self.read(wait) if who == ident]
