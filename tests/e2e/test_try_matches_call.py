#!/usr/bin/env python3
"""ringsec-try and a real LOCAL call on the same report: the dry run names
the summary the call writes up to the countdown, and changes no file; and
where the real program stops at start-up (a phone log another program holds
locked, a COM device that is missing), the dry run stops with its words."""

import fcntl
import os
import re

from harness import Installation, REPORT, Run, check, main, program, run_without_terminal

TRY_BIN = program("ringsec-try")


def unescape(text):
    """The summary line's escapes: \\xHH for a byte, \\\\ for a backslash."""
    return re.sub(rb"\\x([0-9A-Fa-f]{2})|\\\\",
                  lambda m: bytes([int(m.group(1), 16)]) if m.group(1) else b"\\", text)


def files_of(inst):
    found = {}
    for root, dirs, files in os.walk(inst.dir):
        for name in dirs + files:
            full = os.path.join(root, name)
            found[full] = open(full, "rb").read() if os.path.isfile(full) else None
    return found


def test_dry_run_names_the_summary_of_the_real_call():
    with Installation() as inst:
        inst.write("BBS.LOG", b"previous")
        inst.write("PHONE.LOG", b"earlier\r\n" + REPORT + b"\r\n")
        inst.write("RINGSEC.DAT", b"    !416\r\nPEST!613-555\r\n")
        inst.write("TEXT/CALLPEST.CID", b"We remember you.\r\n")
        before = files_of(inst)

        # Once from the phone log, once with the report typed.
        outputs = []
        for args in ((), (REPORT.replace(b"\xff", b"\\xFF").decode("ascii"),)):
            done = run_without_terminal(inst.dir, args, TRY_BIN, capture_output=True)
            check(done.returncode == 0, "ringsec-try exit %r: %r" % (done.returncode, done.stdout))
            outputs.append(done.stdout)
        check(files_of(inst) == before, "the dry run changed the installation")
        lines = [l for l in outputs[0].split(b"\n") if l.startswith(b"summary: ")]
        check(len(lines) == 1, "no summary line: %r" % outputs[0])
        summary = unescape(lines[0][len(b"summary: "):])
        check(summary in outputs[1], "the typed report gave another summary: %r" % outputs[1])
        check(b"RINGSEC.DAT line 2 applies" in outputs[0], "lockout entry: %r" % outputs[0])

        run = Run(inst)
        code = run.wait(60, until=lambda r: b"Hit the" in r.screen, then=lambda r: r.type(b"\r"))
        check(code == 0, "ringsec exit %r; screen %r" % (code, run.screen[-300:]))
        check(inst.read("BBS.LOG") == b"previous\r\n" + summary,
              "BBS log %r, dry run said %r" % (inst.read("BBS.LOG"), summary))


def test_dry_run_stops_where_the_real_program_stops():
    with Installation() as inst:
        inst.write("BBS.LOG", b"previous")
        inst.write("PHONE.LOG", b"earlier\r\n" + REPORT + b"\r\n")
        inst.write("RINGSEC.DAT", b"    !416\r\n")

        # The capture program is writing the phone log: it holds it locked.
        holder = os.open(inst.path("PHONE.LOG"), os.O_RDWR)
        try:
            fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
            before = files_of(inst)
            done = run_without_terminal(inst.dir, binary=TRY_BIN, capture_output=True)
            check(done.returncode == 1, "ringsec-try exit %r: %r" % (done.returncode, done.stdout))
            check(b'would stop at start-up with "Couldn\'t open 2nd LOG File! (PHONE.LOG)"'
                  in done.stdout and b"locked" in done.stdout, "dry run said %r" % done.stdout)
            check(files_of(inst) == before, "the dry run changed the installation")
            run = Run(inst)
            code = run.wait(30)
            check(code == 1, "ringsec exit %r" % code)
            check("Couldn't open 2nd LOG File! (PHONE.LOG)" in run.text(), "screen %r" % run.text())
        finally:
            os.close(holder)

    with Installation(modem_port=1) as inst:
        inst.write("BBS.LOG", b"previous")
        inst.write("PHONE.LOG", b"earlier\r\n" + REPORT + b"\r\n")
        os.symlink(inst.path("no-such-modem"), inst.path("dosdevices/com1"))
        done = run_without_terminal(inst.dir, binary=TRY_BIN, capture_output=True)
        check(done.returncode == 1, "ringsec-try exit %r: %r" % (done.returncode, done.stdout))
        check(b"no-such-modem" in done.stdout and b"missing: No such file or directory"
              in done.stdout and b"NO FOSSIL DRIVER INSTALLED!" in done.stdout,
              "dry run said %r" % done.stdout)
        run = Run(inst)
        code = run.wait(30)
        check(code == 1 and "NO FOSSIL DRIVER INSTALLED!" in run.text(),
              "ringsec exit %r, screen %r" % (code, run.text()))


if __name__ == "__main__":
    main([test_dry_run_names_the_summary_of_the_real_call,
          test_dry_run_stops_where_the_real_program_stops])
