#!/usr/bin/env python3
"""The README's second modem line, run as written: steps 1 to 5 and the
block for node 2 on a machine of the test's own (guide.GuideMachine, mounted
in a private mount namespace with /dev, /run and /var of its own), then two
of Debian's mgetty, one for each port as the unit starts them, each on a
pseudo-terminal line played by a scripted modem (mgetty_line.PortCall).

Both lines take a call at once, each caller at the countdown while the other
is, one modem sending the caller-ID message before the first RING: each is
let on to the BBS by its own node and recorded in its own logs, and the
caller on line 2 is known from node 1's user file. Then a number that node
1's lockout list locks out rings out unanswered on line 2, recorded as
such in node 2's logs alone. Run as root; otherwise skipped."""

import os
import shutil
import sys

import guide
import harness
import mgetty_line
import private_mounts
from harness import check
from test_mgetty import MGETTY, answers_probe, install_as_the_guide_says, with_caller_state

NODES = {"ttyS0": "/srv/bbs/node1", "ttyS1": "/srv/bbs/node2"}


class AtTheCountdownTogether:
    """Callers on several lines who answer the probe, and press ENTER only
    once every one of them has the countdown on the screen."""

    def __init__(self, count):
        self.count = count
        self.modems = []

    def caller(self):
        def play(modem):
            if modem not in self.modems:
                self.modems.append(modem)
                modem.sent_by_caller = b""
            if b"Hit the" in modem.received:
                if all(b"Hit the" in m.received for m in self.modems) and \
                        len(self.modems) == self.count:
                    answers_probe(modem)
            elif b"\r" not in modem.sent_by_caller:
                answers_probe(modem)
        return play


def read(machine_path):
    with open(machine_path, "rb") as f:
        return f.read()


def summary_line(node, report):
    """The phone log's line after `report`: the report and its annotation."""
    log = read(node + "/PHONE.LOG")
    check(log.startswith(report + b"\xdb"), "%s/PHONE.LOG: %r" % (node, log))
    return log[len(report) + 1:]


def two_lines(folder):
    machine = guide.GuideMachine(parent=folder)
    machine.mount_here()
    command, port = install_as_the_guide_says(machine)
    check(command == [MGETTY, port] and port == "ttyS0", "the unit runs %r on %s" % (command, port))
    record = os.path.join(folder, "systemctl.log")
    machine.run_step(guide.guide_file("a second line: node 2 on ttyS1"),
                     prelude="systemctl() { echo \"$*\" >>%s; }\n" % record)
    with open(record) as f:
        check(f.read().split("\n")[0] == "enable --now mgetty@ttyS1.service",
              "the second line's block asks systemctl for something else")

    # Node 1's files decide for both lines: a locked number, and a user.
    with open("/srv/bbs/node1/RINGSEC.DAT", "wb") as f:
        f.write(b"BAD  613-555-0199 the usual prankster\r\n")
    with open("/srv/bbs/node1/TEXT/CALLBAD.CID", "wb") as f:
        f.write(b"You are not welcome here.\r\n")
    with open("/srv/bbs/node1/USERS/USERS.BBS", "wb") as f:
        f.write(harness.users_bbs([(b"JOHN DOE", b"JD", b"613-555-0123", b"12-01-26", b"20:15")]))
    os.makedirs("/srv/bbs/bin")
    with open("/srv/bbs/bin/bbs", "w") as f:
        f.write("#!/bin/sh\necho BBS HERE\ntouch \"$PWD/BBS.RAN\"\nsleep 0.2\n")
    os.chmod("/srv/bbs/bin/bbs", 0o755)

    # Both lines at once, each caller let on by its own node.
    reports = {
        "ttyS0": b"DATE = 1222\xffTIME = 1030\xffNAME = NEW CALLER\xff6135550124",
        "ttyS1": b"DATE = 1222\xffTIME = 1031\xffNAME = JOHN DOE\xff6135550123",
    }
    together = AtTheCountdownTogether(2)
    calls = [mgetty_line.PortCall("ttyS0", [b"DATE = 1222", b"TIME = 1030",
                                            b"NMBR = 6135550124", b"NAME = NEW CALLER"],
                                  together.caller()),
             mgetty_line.PortCall("ttyS1", [b"DATE = 1222", b"TIME = 1031",
                                            b"NMBR = 6135550123", b"NAME = JOHN DOE"],
                                  together.caller(), cid_first=True)]
    mgetty_line.run_calls(calls)
    for call in calls:
        node = NODES[call.port]
        check(b"BBS HERE" in call.modem.received, "line %s: the BBS did not run: %r"
              % (call.port, call.modem.received[-300:]))
        check(os.path.exists(node + "/BBS.RAN"), "the BBS did not run in %s" % node)
    first = {"ttyS0": b"613-555-0124 NEW CALLER  *NEW*", "ttyS1": b"613-555-0123 JOHN DOE  JOHN DOE (JD)"}
    stamps = {"ttyS0": b"10:30", "ttyS1": b"10:31"}
    for tty, node in NODES.items():
        line = summary_line(node, reports[tty])
        check(line == first[tty] + b"\r\n", "%s/PHONE.LOG annotation %r" % (node, line))
        bbs_log = read(node + "/BBS.LOG")
        check(bbs_log == b"\r\n12/22 " + stamps[tty] + b" " + first[tty],
              "%s/BBS.LOG %r" % (node, bbs_log))

    # Node 1's lockout list on line 2: the phone rings out, node 2 records it.
    before = {node: (read(node + "/PHONE.LOG"), read(node + "/BBS.LOG")) for node in NODES.values()}
    locked = mgetty_line.PortCall("ttyS1", [b"DATE = 1222", b"TIME = 1032",
                                            b"NMBR = 6135550199", b"NAME = PRANKSTER"],
                                  lambda modem: None, denied=True)
    mgetty_line.run_calls([locked])
    check(b"ATA" not in locked.modem.commands, "the locked caller was answered: %r"
          % locked.modem.commands)
    summary = b'12/22 10:32 613-555-0199 PRANKSTER  *LOCK* "BAD" *NOT ANSWERED*'
    node2 = NODES["ttyS1"]
    check(read(node2 + "/PHONE.LOG") == before[node2][0] +
          b"DATE = 1222\xffTIME = 1032\xffNAME = PRANKSTER\xff6135550199\xdb" + summary[12:] + b"\r\n",
          "node 2's phone log %r" % read(node2 + "/PHONE.LOG")[len(before[node2][0]):])
    check(read(node2 + "/BBS.LOG") == before[node2][1] + b"\r\n" + summary,
          "node 2's BBS log %r" % read(node2 + "/BBS.LOG")[len(before[node2][1]):])
    node1 = NODES["ttyS0"]
    check((read(node1 + "/PHONE.LOG"), read(node1 + "/BBS.LOG")) == before[node1],
          "a call on line 2 changed node 1's logs")


def test_two_lines_behind_mgetty():
    private_mounts.run_inside(__file__, two_lines)


private_mounts.serve_inside([two_lines])

if __name__ == "__main__":
    if os.geteuid() != 0:
        print("skipped: the guide's steps and mgetty need root (private mounts, adduser)")
        sys.exit(0)
    if not (os.path.exists(MGETTY) and all(shutil.which(p) for p in
                                           ("unshare", "setpriv", "adduser", "cmake"))):
        print("skipped: mgetty, unshare, setpriv, adduser or cmake is not installed")
        sys.exit(0)
    harness.main([test_two_lines_behind_mgetty])
