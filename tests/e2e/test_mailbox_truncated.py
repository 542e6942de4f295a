#!/usr/bin/env python3
"""The resident program's mailbox is cut short and filled again, without
end, by another process while calls are screened and refused before the
phone is answered: no program dies of it. Every call keeps its records (the
BBS log's and the phone log's) and its exit code, and every locked number
that the capture turns away exits 1, which mgetty reads as "do not answer".
On the fast-wait build, so that the calls' waits cost little."""

import os
import signal
import subprocess

import harness
from harness import Installation, check, main, program, run_without_terminal

FAST_BIN = os.environ.get("RINGSEC_FAST_BIN") or program("ringsec_fastwait")
CAPTURE = program("ringsec-capture")
MAILBOX = b"\xfa\xce" + b"\0" * 202
# The time template cannot read it: the call is refused at once, with
# every record written.
UNTIMED = b"NO TIME IN THIS REPORT\xffCALLER NUMBER: 5550123"
CALLS = 40


def truncating_forever(path):
    """A child that cuts the mailbox to nothing and fills it again."""
    pid = os.fork()
    if pid == 0:
        try:
            while True:
                fd = os.open(path, os.O_WRONLY)
                os.ftruncate(fd, 0)
                os.pwrite(fd, MAILBOX, 0)
                os.close(fd)
        finally:
            os._exit(0)
    return pid


def test_a_mailbox_cut_short_never_costs_a_record():
    binary = FAST_BIN if os.path.exists(FAST_BIN) else None
    with Installation() as inst:
        mailbox = inst.path("mailbox")
        inst.write("mailbox", MAILBOX)
        os.symlink(mailbox, inst.path("dosdevices/int65"))
        inst.write("RINGSEC.DAT", b"     613-555-0123\r\n")
        truncator = truncating_forever(mailbox)
        try:
            for index in range(CALLS):
                inst.write("PHONE.LOG", UNTIMED + b"\r\n")
                out = run_without_terminal(inst.dir, binary=binary, capture_output=True)
                check(out.returncode == 1, "call %d: exit %r" % (index, out.returncode))
                check(b"\xdb" in inst.read("PHONE.LOG"), "call %d: no annotation" % index)
                records = inst.read("BBS.LOG").count(b"TIME ERROR")
                check(records == index + 1, "call %d: %d records in BBS.LOG" % (index, records))
            for index in range(CALLS // 2):
                argv = harness.command(["--refuse=locked", "--dir", inst.dir, "ttyS0",
                                        "6135550123", "PRANKSTER"], CAPTURE)
                out = subprocess.run(argv, env=dict(os.environ, CALL_DATE="1222",
                                                    CALL_TIME="1031"),
                                     stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                check(out.returncode == 1, "capture %d: exit %r: %r" % (
                    index, out.returncode, out.stderr))
        finally:
            os.kill(truncator, signal.SIGKILL)
            os.waitpid(truncator, 0)
        check(inst.read("BBS.LOG").count(b"*NOT ANSWERED*") == CALLS // 2,
              "the refused captures' records: %r" % inst.read("BBS.LOG")[-400:])


if __name__ == "__main__":
    main([test_a_mailbox_cut_short_never_costs_a_record])
