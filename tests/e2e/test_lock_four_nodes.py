#!/usr/bin/env python3
"""Four nodes screening calls while ringsec-lock rewrites the lockout list
they share under them. Each node is an installation with its own line (a
pseudo-terminal played directly, as COM1) and logs; RINGSEC.DAT in each is
a link through drive C: to one list of 5000 lines, which ends with the lock
of a number that calls again and again. Meanwhile one sysop locks and frees
a second number over and over, and another adds a new number at every turn,
each with ringsec-lock, which replaces the list whole.

No call sees half a list: the number locked at the list's end is refused
on every call, the second number is either locked or new on each, and once
the sysops stop, the list holds its first 5000 lines as they were, the end
lock, and every number the second sysop was told was added: two ringsec-lock
at once never lose each other's entry. RINGSEC_LOCK_NODES_CALLS is each
node's count of calls (default 30)."""

import os
import shutil
import subprocess
import tempfile
import threading
import time

from harness import Installation, check, main
from sysop_tools import LOCK_BIN, call, capture

CALLS = int(os.environ.get("RINGSEC_LOCK_NODES_CALLS", "30"))
NODES = 4
FILLER = b"".join(b"F%03d 999-555-%04d never calls\r\n" % (n % 1000, n) for n in range(5000))
END_LOCK = b"KOOK 613-555-0166 at the end of the list\r\n"
CALLERS = [("6135550166", "KOOK", "always"), ("6135550177", "TOGGLED", "toggled"),
           ("6135550150", "NEWBIE", "new")]


class Sysop(threading.Thread):
    """Runs ringsec-lock over and over on the first node until told to stop;
    notes every run's exit code and output, and the entries it added."""

    def __init__(self, node, turns):
        super().__init__(daemon=True)
        self.node, self.turns = node, turns
        self.stop = threading.Event()
        self.runs = []
        self.added = []

    def run(self):
        turn = 0
        while not self.stop.is_set():
            args, entry = self.turns(turn)
            done = subprocess.run([LOCK_BIN] + args, cwd=self.node.dir, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=60)
            self.runs.append((args, done.returncode, done.stderr))
            if done.returncode == 0 and entry is not None:
                self.added.append(entry)
            turn += 1


def toggling(turn):
    if turn % 2 == 0:
        return ["--code", "TOGL", "613-555-0177"], None
    return ["--remove", "613-555-0177"], None


def adding(turn):
    number = b"613-556-%04d" % turn
    return ["--code", "ADD", number.decode()], b"ADD  " + number + b"\r\n"


def allowed(kind, head):
    if kind == "always":
        return {head + b' *LOCK* "KOOK" (File Not Found!)'}
    if kind == "toggled":
        return {head + b' *LOCK* "TOGL" (File Not Found!)', head + b" *NEW*"}
    return {head + b" *NEW*"}


def node_calls(node, index, failures):
    try:
        for n in range(CALLS):
            number, name, kind = CALLERS[(n + index) % len(CALLERS)]
            hhmm = b"%02d%02d" % (n // 60 % 24, n % 60)
            before = node.read("BBS.LOG")
            check(capture(node, number, name, hhmm.decode()) == 0, "capture")
            code, _ = call(node, "enter")
            record = node.read("BBS.LOG")[len(before):]
            head = b"\r\n12/22 %s:%s %s-%s-%s %s " % (hhmm[:2], hhmm[2:], number[:3].encode(),
                                                     number[3:6].encode(), number[6:].encode(),
                                                     name.encode())
            check(record in allowed(kind, head), "node %d call %d: %r" % (index, n, record))
            check(code == (1 if b"*LOCK*" in record else 0), "node %d call %d exit %r" % (index, n, code))
    except Exception as e:  # noqa: BLE001 - handed to the main thread
        failures.append(e)


def test_four_nodes_while_ringsec_lock_rewrites_their_list():
    drive = tempfile.mkdtemp(prefix="ringsec-locknodes-")
    nodes = []
    try:
        os.makedirs(os.path.join(drive, "RINGSEC"))
        shared = os.path.join(drive, "RINGSEC", "RINGSEC.DAT")
        with open(shared, "wb") as f:
            f.write(FILLER + END_LOCK)
        for _ in range(NODES):
            inst = Installation(modem_port=1)
            os.symlink(drive, inst.path("dosdevices/c:"))
            os.symlink("dosdevices/c:/RINGSEC/RINGSEC.DAT", inst.path("RINGSEC.DAT"))
            inst.write("PHONE.LOG", b"")
            inst.write("BBS.LOG", b"")
            nodes.append(inst)
        sysops = [Sysop(nodes[0], toggling), Sysop(nodes[1], adding)]
        for s in sysops:
            s.start()
        failures = []
        callers = [threading.Thread(target=node_calls, args=(node, i, failures))
                   for i, node in enumerate(nodes)]
        started = time.monotonic()
        for c in callers:
            c.start()
        for c in callers:
            c.join(600)
        for s in sysops:
            s.stop.set()
        for s in sysops:
            s.join(120)
        if failures:
            raise failures[0]
        for s in sysops:
            bad = [r for r in s.runs if r[1] != 0]
            check(not bad, "ringsec-lock failed: %r" % bad[:3])
        with open(shared, "rb") as f:
            final = f.read()
        check(final.startswith(FILLER + END_LOCK), "the list's first lines changed")
        rest = final[len(FILLER + END_LOCK):]
        added = sysops[1].added
        for entry in added:
            check(entry in rest, "an added entry was lost: %r" % entry)
        check(rest.replace(b"TOGL 613-555-0177\r\n", b"") == b"".join(added),
              "the list's end: %r" % rest[-200:])
        print("%d calls on %d nodes in %.1f s; ringsec-lock replaced the list %d times meanwhile"
              % (CALLS * NODES, NODES, time.monotonic() - started,
                 sum(len(s.runs) for s in sysops)))
    finally:
        for inst in nodes:
            inst.close()
        shutil.rmtree(drive, ignore_errors=True)


if __name__ == "__main__":
    main([test_four_nodes_while_ringsec_lock_rewrites_their_list])
