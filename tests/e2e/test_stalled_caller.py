#!/usr/bin/env python3
"""COM1 over a pseudo-terminal pair whose caller never reads: a long message
file fills the line, and the transmit that finds no room for 30 s ends the
call as a lost carrier, with its records, instead of holding the line."""

import time

from harness import Caller, Installation, REPORT, Run, check, main

STALL_S = 30
SUMMARY = b'12/22 10:30 613-555-0123 JOHN DOE  *WARN* "SLOW" *LOST CD*'


def test_a_caller_who_never_reads_cannot_hold_the_line():
    with Installation(modem_port=1) as inst:
        inst.write("BBS.LOG", b"")
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        inst.write("RINGSEC.DAT", b"SLOW!613-555-0123 reads nothing\r\n")
        # About 200 KB: far more than a pseudo-terminal holds unread.
        inst.write("TEXT/CALLSLOW.CID",
                   b"".join(b"Line %04d of a long warning to a caller who has stopped reading.\r\n"
                            % n for n in range(3000)))
        caller = Caller(inst)  # never pumped: nothing is read from the line
        try:
            run = Run(inst)
            code = run.wait(STALL_S + 30)
            elapsed = run.ended - run.started
            check(code == 1, "exit code %r" % code)
            check(inst.read("BBS.LOG") == b"\r\n" + SUMMARY, "BBS log %r" % inst.read("BBS.LOG"))
            check(inst.read("PHONE.LOG") == REPORT + b"\xdb" + SUMMARY[12:] + b"\r\n",
                  "phone log %r" % inst.read("PHONE.LOG"))
            # The probe's 2 s, the 30 s without progress, the end's 1 s.
            print("measured: the call ended %.2f s after the start" % elapsed)
            check(STALL_S <= elapsed <= 2 + STALL_S + 1 + 3, "ended after %.1f s" % elapsed)
            check("Hit the [ENTER] key!" not in run.text(), "the countdown was reached")
        finally:
            caller.close()


if __name__ == "__main__":
    main([test_a_caller_who_never_reads_cannot_hold_the_line])
