#!/usr/bin/env python3
"""The first week behind Debian's mgetty (as root): a new caller let on,
the sysop locks the last call's number with ringsec-lock, and the next call
from it is answered and refused by ringsec; with ringsec-capture
--refuse=locked as mgetty's cnd-program the one after rings out, never
answered. ringsec-log then shows the three calls. The README's
installation, mgetty started once per call on a pseudo-terminal line
played by a scripted modem (test_soak.py's node and mgetty_line.py)."""

import os
import shutil
import subprocess

import harness
import mgetty_line
from harness import check, main
from sysop_tools import LOCK_BIN, LOG_BIN
from test_mgetty import MGETTY, answers_probe, stays_silent, with_caller_state
from test_soak import SoakNode

CALLER = [b"NMBR = 6135550142", b"NAME = NEW NED"]


def caller_id(hhmm):
    return [b"DATE = 1222", b"TIME = " + hhmm] + CALLER


def tool(binary, node, *args):
    """A sysop's tool as root in the installation, as a sysop runs it, on a
    machine whose user database knows the BBS's user."""
    done = harness.run_with_accounts([("bbs", node.uid, node.uid)], [binary] + list(args),
                                     cwd=node.dir)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def test_locked_from_the_log_then_refused_behind_mgetty():
    if os.geteuid() != 0:
        print("skipped: mgetty needs root (a private mount namespace, /etc/mgetty)")
        return
    if not (os.path.exists(MGETTY) and shutil.which("unshare") and shutil.which("setpriv")
            and os.path.exists("/usr/bin/python3")):
        print("skipped: mgetty, unshare, setpriv or /usr/bin/python3 is not installed")
        return
    mgetty_line.become_subreaper()
    soak = SoakNode()
    line = mgetty_line.MgettyLine(soak.node)
    node = soak.node
    try:
        soak.refuse_locked(False)
        modem = line.call(caller_id(b"1000"), with_caller_state(answers_probe))
        check(b"BBS HERE" in modem.received, "the new caller did not reach the BBS")

        before = node.read("RINGSEC.DAT")
        code, out, err = tool(LOCK_BIN, node, "--code", "NED", "last")
        check(code == 0 and err == "", "ringsec-lock last: %r %r %r" % (code, out, err))
        check(node.read("RINGSEC.DAT") == before + b"NED  613-555-0142\r\n",
              "list %r" % node.read("RINGSEC.DAT"))
        # Started as root, it wrote the list as the installation's owner.
        check(os.stat(node.path("RINGSEC.DAT")).st_uid == node.uid, "the list is not bbs's")

        modem = line.call(caller_id(b"1001"), with_caller_state(stays_silent))
        check(b"ATA" in modem.commands and b"BBS HERE" not in modem.received,
              "the locked caller was not refused once answered: %r" % modem.received[-200:])
        soak.refuse_locked(True)
        modem = line.call(caller_id(b"1002"), None, denied=True)
        check(b"ATA" not in modem.commands, "the locked call was answered: %r" % modem.commands)

        code, out, err = tool(LOG_BIN, node, "--number", "613-555-0142")
        lines = [l[11:] for l in out.splitlines()]  # the year depends on today
        check(code == 0 and lines == [
            "10:00  613-555-0142  NEW NED           let on: new caller",
            "10:01  613-555-0142  NEW NED           locked \"NED\": message file missing",
            "10:02  613-555-0142  NEW NED           not answered: locked \"NED\": message file "
            "missing"], "ringsec-log: %r %r" % (out, err))
    finally:
        line.stop()
        soak.close()


if __name__ == "__main__":
    main([test_locked_from_the_log_then_refused_behind_mgetty])
