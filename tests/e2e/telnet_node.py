"""The README's telnet node on a machine of the test's own: steps 1 to 5
and the telnet node's block run as written (guide.GuideMachine, mounted in
the test's private mount namespace, with a system log of its own), then the
README's bridge, socat on a free port of 127.0.0.1, and the callers that
meet it: a real telnet client in tmux, and a client of the test's own on a
raw socket, which refuses every telnet option (or answers only the first),
floods, or stays silent. Standard library only; run as root."""

import os
import re
import select
import socket
import subprocess
import time

import guide
import harness
import private_mounts
from harness import Tmux, check
from test_mgetty import install_as_the_guide_says

TELNETD = "/usr/sbin/telnetd"
GATE = "/usr/local/sbin/ringsec-telnet-gate-node3"
NODE = "/srv/bbs/node3"
BUSY = b"The system is busy, please call again later.\r\n"
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
# A report of the telnet node: the date and time of this machine, the
# caller's address as the name, the out-of-area number.
REPORT = rb"DATE = \d{4}\xffTIME = \d{4}\xffNAME = 127\.0\.0\.1\xffNMBR = O"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """Whether something listens on 127.0.0.1:port, without connecting: a
    connection would be a call."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == "0100007F:%04X" % port and fields[3] == "0A":
                return True
    return False


class TelnetNode:
    """The machine with node 3 set up as the README says, the gate's limit
    made `limit` seconds, a BBS stand-in, and the bridge listening."""

    def __init__(self, folder, limit, hangup=None):
        self.machine = guide.GuideMachine(parent=folder)
        self.machine.mount_here()
        self.log = private_mounts.SystemLog(folder)
        install_as_the_guide_says(self.machine)
        self.machine.run_step(guide.guide_file("the telnet node: node 3"))
        for path in (GATE, "/usr/local/sbin/ringsec-telnet-node3"):
            mode = os.stat(path)
            check(mode.st_mode & 0o777 == 0o755 and mode.st_uid == 0,
                  "%s: mode %o, owner %d" % (path, mode.st_mode, mode.st_uid))
        with open(GATE) as f:
            gate = f.read()
        check("\nlimit=60\n" in gate, "the gate has no limit=60")
        check("\nhangup=30\n" in gate, "the gate has no hangup=30")
        if hangup is not None:
            gate = gate.replace("\nhangup=30\n", "\nhangup=%d\n" % hangup)
        with open(GATE, "w") as f:
            f.write(gate.replace("\nlimit=60\n", "\nlimit=%d\n" % limit))
        os.makedirs("/srv/bbs/bin", exist_ok=True)
        with open("/srv/bbs/bin/bbs", "w") as f:
            f.write("#!/bin/sh\necho BBS HERE\ntouch \"$PWD/BBS.RAN\"\nsleep 0.2\n")
        os.chmod("/srv/bbs/bin/bbs", 0o755)
        self.errors = os.path.join(folder, "bridge.err")
        self.port = free_port()
        bridge = guide.guide_file("the telnet bridge")
        check("bind=127.0.0.1" in bridge, "the bridge must listen on loopback only")
        self.bridge = subprocess.Popen(
            ["setpriv", "--bounding-set=-sys_time", "--", "sh", "-c",
             bridge.replace(":2323,", ":%d," % self.port)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=open(self.errors, "wb"),
            start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not listening(self.port):
            time.sleep(0.05)
        check(listening(self.port), "the bridge does not listen on port %d" % self.port)

    def bridge_errors(self):
        """What socat, the gate, telnetd and the telnet script wrote to
        their standard error."""
        with open(self.errors, "rb") as f:
            return f.read().decode(errors="replace")

    def phone_log(self):
        with open(NODE + "/PHONE.LOG", "rb") as f:
            return f.read()

    def bbs_log(self):
        with open(NODE + "/BBS.LOG", "rb") as f:
            return f.read()

    def processes(self):
        """What runs for the connections now, below the listening socat:
        pid -> (state, command)."""
        table = harness.process_table()
        # The bridge's shell may run socat as its child, or become it.
        listeners = {self.bridge.pid} | {pid for pid, (parent, _, command, _) in table.items()
                                         if parent == self.bridge.pid and command == "socat"}
        return harness.processes_below(listeners, table)

    def idle(self, seconds=10):
        """Waits until nothing runs for a connection."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            left = {p: c for p, (s, c) in self.processes().items() if s != "Z"}
            if not left:
                return
            time.sleep(0.05)
        raise AssertionError("still running after the call: %r" % left)

    def close(self):
        harness.stop_session(self.bridge)
        self.machine.close()


class RawClient:
    """A client on a raw socket: refuses every option telnetd asks for
    (or, with `answer_first`, agrees to the first and then falls silent;
    with `silent`, answers nothing), and keeps the data it receives."""

    def __init__(self, port, silent=False, answer_first=False):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.setblocking(False)
        self.silent = silent
        self.answer_first = answer_first
        self.answered = 0
        self.pending = b""
        self.data = b""
        self.closed = False
        self.opened = time.monotonic()

    def send(self, data):
        try:
            self.sock.send(data)
        except (BlockingIOError, OSError):
            pass

    def pump(self, timeout=0.02):
        if self.closed:
            return
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return
        try:
            got = self.sock.recv(65536)
        except BlockingIOError:
            return
        except OSError:
            got = b""
        if not got:
            self.closed = True
            return
        self.pending += got
        self.parse()

    def parse(self):
        out = b""
        buf = self.pending
        while buf:
            if buf[0] != IAC:
                cut = buf.find(bytes([IAC]))
                cut = len(buf) if cut < 0 else cut
                self.data += buf[:cut]
                buf = buf[cut:]
                continue
            if len(buf) < 2:
                break
            if buf[1] in (DO, DONT, WILL, WONT):
                if len(buf) < 3:
                    break
                out += self.reply(buf[1], buf[2])
                buf = buf[3:]
            elif buf[1] == SB:
                end = buf.find(bytes([IAC, SE]))
                if end < 0:
                    break
                buf = buf[end + 2:]
            elif buf[1] == IAC:
                self.data += bytes([IAC])
                buf = buf[2:]
            else:
                buf = buf[2:]
        self.pending = buf
        if out:
            self.send(out)

    def reply(self, verb, option):
        if self.silent or (self.answer_first and self.answered):
            return b""
        self.answered += 1
        if self.answer_first:
            return bytes([IAC, WILL if verb == DO else DO, option])
        if verb == DO:
            return bytes([IAC, WONT, option])
        if verb == WILL:
            return bytes([IAC, DONT, option])
        return b""

    def text(self):
        """The data without the NUL that follows a bare CR in telnet."""
        return self.data.replace(b"\r\0", b"\r")

    def wait_closed(self, seconds, each=None):
        """Pumps until the server closes the connection; returns the seconds
        since it was opened. `each(self)` runs on every pump."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not self.closed:
            if each is not None:
                each(self)
            self.pump()
        check(self.closed, "the connection is still open after %d s; data %r"
              % (seconds, self.text()[-300:]))
        return time.monotonic() - self.opened

    def wait_for(self, text, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and text not in self.text() and not self.closed:
            self.pump()
        check(text in self.text(), "no %r within %d s: %r" % (text, seconds, self.text()[-300:]))

    def close(self):
        self.sock.close()


class Telnet:
    """A real telnet client in tmux."""

    def __init__(self, port, utf8=False):
        self.tmux = Tmux(utf8=utf8)
        self.tmux.start("telnet 127.0.0.1 %d; sleep 60" % port)

    def screen(self):
        return self.tmux.text(history=200)

    def wait_for(self, text, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if text in self.screen():
                return True
            time.sleep(0.1)
        return False

    def press(self, key):
        self.tmux.keys(key)

    def close(self):
        self.tmux.kill()


def logged(node, pattern, seconds=2):
    """The system log's lines of ident ringsec that match `pattern`."""
    deadline = time.monotonic() + seconds
    found = []
    while time.monotonic() < deadline and not found:
        found = [t for t in node.log.texts(wait=0.2) if re.fullmatch(pattern, t)]
    return found
