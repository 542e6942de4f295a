#!/usr/bin/env python3
"""The example's logrotate file, with Debian's logrotate, on a node whose
calls are captured and screened while its logs are rotated again and again:
every call stands once in the phone log's files and once in the BBS log's,
screened; a report captured just before a rotation is screened by the call
after it. In a private mount namespace whose user database knows the
node's user; as root, otherwise skipped. The calls run on the fast-wait
build."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

import harness
from guide import USROBOTICS
import private_mounts
from harness import Installation, check, main, program

USER = ("ringrot", 4247, 4247)
PASSWD = ("root:x:0:0:root:/root:/bin/sh\n"
          "%s:x:%d:%d::/nonexistent:/usr/sbin/nologin\n" % USER)
GROUP = "root:x:0:\n%s:x:%d:\n" % (USER[0], USER[2])
FAST_BIN = os.environ.get("RINGSEC_FAST_BIN") or program("ringsec_fastwait")
CAPTURE = program("ringsec-capture")
LOG_BIN = program("ringsec-log")
AS_USER = ["--reuid=%d" % USER[1], "--regid=%d" % USER[2], "--init-groups"]
ROTATIONS = 6
CALLS = 30
SHIPPED = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "ringsec.logrotate")


def configuration(inst):
    """The shipped file, with the node's folder, user and programs."""
    with open(SHIPPED) as f:
        text = f.read()
    text = text.replace("/srv/bbs/node1", inst.dir).replace("/usr/bin/ringsec-log", LOG_BIN)
    return text.replace("su bbs bbs", "su %s %s" % (USER[0], USER[0]))


def capture(inst, number, hhmm):
    argv = harness.command(["--dir", inst.dir, "ttyS0", number, "CALLER " + number], CAPTURE)
    out = subprocess.run(argv, env=dict(os.environ, CALL_DATE="1222", CALL_TIME=hhmm),
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    check(out.returncode == 0, "capture: %r" % out.stderr)


def screen(inst):
    """One call on the node, refused at the end of its countdown (no ENTER)."""
    out = harness.run_without_terminal(inst.dir, binary=FAST_BIN, privileges=AS_USER,
                                       capture_output=True)
    check(out.returncode == 1 and b"Hit the [ENTER] key!" in out.stdout,
          "ringsec exit %r: %r" % (out.returncode, out.stdout[-300:]))


def rotate(conf, state):
    out = subprocess.run(["logrotate", "-f", "-s", state, conf], capture_output=True, timeout=600)
    check(out.returncode == 0, "logrotate: %r %r" % (out.stdout, out.stderr))


def everything_in(inst, name):
    """The log and every copy of it, oldest first, as one text."""
    parts = []
    for entry in os.listdir(inst.dir):
        m = re.fullmatch(re.escape(name) + r"(?:\.(\d+)(\.gz)?)?", entry)
        if m:
            path = inst.path(entry)
            opener = gzip.open if m.group(2) else open
            with opener(path, "rb") as f:
                parts.append((-int(m.group(1) or 0), f.read()))
    return b"".join(data for _, data in sorted(parts))


def node(folder):
    inst = Installation(modem_port=0, **USROBOTICS)
    inst.write("PHONE.LOG", b"")
    inst.write("BBS.LOG", b"")
    for root, dirs, files in os.walk(inst.dir):
        for name in dirs + files + ["."]:
            os.lchown(os.path.join(root, name), USER[1], USER[2])
    conf = os.path.join(folder, "ringsec-node")
    with open(conf, "w") as f:
        f.write(configuration(inst))
    os.chmod(conf, 0o644)
    return inst, conf, os.path.join(folder, "state")


def rotated_during_calls(folder):
    private_mounts.bind_user_database(folder, PASSWD, GROUP)
    os.chmod(folder, 0o755)
    inst, conf, state = node(folder)
    with inst:
        # A report captured, the logs rotated, then its call: screened.
        capture(inst, "6135550100", "0900")
        rotate(conf, state)
        check(inst.read("PHONE.LOG").startswith(b"DATE = 1222"), "the new phone log lost the report")
        screen(inst)
        check(b"613-555-0100" in inst.read("BBS.LOG") and b"*NO ENTER*" in inst.read("BBS.LOG"),
              "the call after the rotation: %r" % inst.read("BBS.LOG"))

        # Calls while the logs are rotated again and again.
        failures = []

        def rotations():
            try:
                for _ in range(ROTATIONS):
                    time.sleep(0.3)
                    rotate(conf, state)
            except AssertionError as e:
                failures.append(e)

        rotator = threading.Thread(target=rotations)
        rotator.start()
        numbers = ["6135551%03d" % i for i in range(CALLS)]
        for i, number in enumerate(numbers):
            capture(inst, number, "10%02d" % (i % 60))
            screen(inst)
        rotator.join()
        check(not failures, "a rotation failed: %r" % failures)

        phone = everything_in(inst, "PHONE.LOG")
        bbs = everything_in(inst, "BBS.LOG")
        for number in ["6135550100"] + numbers:
            shown = "%s-%s-%s" % (number[:3], number[3:6], number[6:])
            reports = [line for line in phone.split(b"\r\n") if number.encode() in line]
            check(len(reports) == 1, "%s: %d reports: %r" % (number, len(reports), reports))
            check(reports[0].count(b"\xdb") == 1 and b"*NO ENTER*" in reports[0],
                  "%s: the report %r" % (number, reports[0]))
            records = [r for r in bbs.split(b"\r\n") if shown.encode() in r]
            check(len(records) == 1 and b"*NO ENTER*" in records[0],
                  "%s: the records %r" % (number, records))
        copies = sorted(e for e in os.listdir(inst.dir) if e.startswith(("PHONE.LOG.", "BBS.LOG.")))
        check(len(copies) >= 2 * 4, "copies kept: %r" % copies)
        for entry in os.listdir(inst.dir):
            check(os.lstat(inst.path(entry)).st_uid == USER[1], "%s is not the node's" % entry)


def test_logs_rotated_during_calls_lose_nothing():
    if shutil.which("logrotate") is None:
        print("skipped: no logrotate")
        return
    if not os.path.exists(FAST_BIN):
        print("skipped: no fast-wait build")
        return
    private_mounts.run_inside(__file__, rotated_during_calls)


if __name__ == "__main__":
    private_mounts.serve_inside([rotated_during_calls])
    main([test_logs_rotated_during_calls_lose_nothing])
