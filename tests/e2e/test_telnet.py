#!/usr/bin/env python3
"""The README's network line, run as written: socat playing inetd on
127.0.0.1, Debian's telnetd started for each connection running the README's
script on a pseudo-terminal, and a real telnet client in tmux. A caller who
presses ENTER reaches the BBS; one who does not is refused and disconnected.

socat runs in a private mount namespace whose /etc/passwd knows the user
bbs, without the right to set the clock. Run as root; otherwise skipped."""

import os
import re
import shutil
import socket
import sys
import time

import harness
from guide import Node
from harness import Tmux, check

TELNETD = "/usr/sbin/telnetd"
TELNET_SCRIPT = "/usr/local/sbin/ringsec-telnet-node2"

NAMESPACE_SCRIPT = r"""
set -e
T=$1; shift
mount --bind "$T/passwd" /etc/passwd
mount --bind "$T/group" /etc/group
exec setpriv --bounding-set=-sys_time -- sh -c "$1"
"""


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


class Telnet:
    """A real telnet client in tmux, on a server of the test's own."""

    def __init__(self, port):
        self.tmux = Tmux(utf8=False)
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


def telnet_node(port):
    node = Node()
    try:
        node.write_guide_file(node.path("answer.sh"), "/srv/bbs/node1/answer.sh", 0o755)
        node.hand_to_bbs()
        script = os.path.join(node.top, "bin", "telnet.sh")  # root's, outside the installation
        node.write_guide_file(script, TELNET_SCRIPT, 0o755)
        bridge = node.guide_text("telnet bridge").replace(TELNET_SCRIPT, script)
        node.bridge = bridge.replace(":2323,", ":%d," % port)
    except BaseException:
        node.close()
        raise
    return node


def test_telnet_caller_let_on_and_refused_one_disconnected():
    port = free_port()
    node = telnet_node(port)
    check("bind=127.0.0.1" in node.bridge, "the bridge must listen on loopback only")
    bridge = harness.start_in_private_mounts(NAMESPACE_SCRIPT, [node.top, node.bridge])
    clients = []
    try:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not listening(port):
            time.sleep(0.1)
        check(listening(port), "the bridge does not listen on port %d" % port)

        # Presses ENTER: the BBS gets the connection.
        caller = Telnet(port)
        clients.append(caller)
        check(caller.wait_for("Hit the", 20), "no countdown: %r" % caller.screen())
        check("BELL SECURITY/CALLER CODE" in caller.screen(), "no security code shown")
        caller.press("Enter")
        check(caller.wait_for("BBS HERE", 10), "BBS not reached: %r" % caller.screen())
        check(caller.wait_for("Connection closed by foreign host", 10),
              "the connection stayed open after the BBS: %r" % caller.screen())
        check(os.path.exists(node.path("BBS.RAN")), "the BBS did not run")

        # Stays silent: refused at the end of the countdown, and disconnected.
        silent = Telnet(port)
        clients.append(silent)
        check(silent.wait_for("Hit the", 20), "no countdown: %r" % silent.screen())
        check(silent.wait_for("Connection closed by foreign host", 35),
              "a refused caller stayed connected: %r" % silent.screen())
        check("BBS HERE" not in silent.screen(), "a refused caller reached the BBS")

        log = node.read("PHONE.LOG")
        lines = log.split(b"\r\n")
        check(len(lines) == 3 and lines[2] == b"", "phone log %r" % log)
        # No caller ID, or the caller's address as the name, whichever the
        # wrapper hands over: out of area either way.
        report = (rb"DATE = \d{4}\xffTIME = \d{4}\xff(NAME = [^\xff\xdb]*\xff)?NMBR = O"
                  rb"\xdbOUT-OF-AREA! UNKNOWN")
        check(re.fullmatch(report, lines[0]) is not None, "first call %r" % lines[0])
        check(re.fullmatch(report + rb" \*NO ENTER\*", lines[1]) is not None,
              "second call %r" % lines[1])
    finally:
        for client in clients:
            client.close()
        harness.stop_session(bridge)
        node.close()


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("skipped: telnetd runs its program as root, and needs a namespace of its own")
        sys.exit(0)
    if not all(shutil.which(p) for p in ("socat", "tmux", "telnet", "unshare", "setpriv")) or \
            not os.path.exists(TELNETD):
        print("skipped: socat, tmux, telnet, telnetd, unshare or setpriv is not installed")
        sys.exit(0)
    harness.main([test_telnet_caller_let_on_and_refused_one_disconnected])
