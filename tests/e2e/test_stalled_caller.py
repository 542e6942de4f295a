#!/usr/bin/env python3
"""COM1 over a pseudo-terminal pair whose caller never reads: a long message
file fills the line, and the transmit that finds no room for 30 s ends the
call as a lost carrier, with its records, instead of holding the line. A
caller who reads slowly, never that late for a byte, holds it no longer
than the call's waits for room in all (120 s; the fast-wait build's
hundredth of it)."""

import os
import select
import time

from harness import Caller, Installation, REPORT, Run, check, main, program

FAST_BIN = os.environ.get("RINGSEC_FAST_BIN") or program("ringsec_fastwait")

STALL_S = 30
SUMMARY = b'12/22 10:30 613-555-0123 JOHN DOE  *WARN* "SLOW" *LOST CD*'
# The fast-wait build's bounds: a hundredth of 30 s and of 120 s.
FAST_STALL_S = 0.3
FAST_TOTAL_S = 1.2


def long_warning(inst):
    inst.write("BBS.LOG", b"")
    inst.write("PHONE.LOG", REPORT + b"\r\n")
    inst.write("RINGSEC.DAT", b"SLOW!613-555-0123 reads nothing\r\n")
    # About 200 KB: far more than a pseudo-terminal holds unread.
    inst.write("TEXT/CALLSLOW.CID",
               b"".join(b"Line %04d of a long warning to a caller who has stopped reading.\r\n"
                        % n for n in range(3000)))


def test_a_caller_who_never_reads_cannot_hold_the_line():
    with Installation(modem_port=1) as inst:
        long_warning(inst)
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


def test_a_caller_who_reads_slowly_cannot_hold_the_line():
    """1 KB every 100 ms: never late enough for a byte's bound, but the
    waits for room add up to the call's bound long before the 200 KB are
    read; the call then ends as a stalled line does."""
    with Installation(modem_port=1) as inst:
        long_warning(inst)
        caller = Caller(inst)
        try:
            run = Run(inst, binary=FAST_BIN)
            read = 0
            last_read = time.monotonic()
            longest_gap = 0.0
            while not run.poll_exit() and time.monotonic() - run.started < 60:
                run.pump(0)
                ready, _, _ = select.select([caller.master], [], [], 0)
                if ready:
                    try:
                        read += len(os.read(caller.master, 1024))
                    except OSError:
                        break
                    now = time.monotonic()
                    longest_gap = max(longest_gap, now - last_read)
                    last_read = now
                time.sleep(0.1)
            code = run.wait(10)
            elapsed = run.ended - run.started
            print("measured: the call ended %.2f s after the start; the caller read %d bytes, "
                  "%.2f s apart at most" % (elapsed, read, longest_gap))
            check(code == 1, "exit code %r" % code)
            check(inst.read("BBS.LOG") == b"\r\n" + SUMMARY, "BBS log %r" % inst.read("BBS.LOG"))
            check(inst.read("PHONE.LOG") == REPORT + b"\xdb" + SUMMARY[12:] + b"\r\n",
                  "phone log %r" % inst.read("PHONE.LOG"))
            check(read < 150000, "the caller read %d bytes: the call held the line" % read)
            # A reader that kept its pace was cut off by the call's bound, not
            # by a byte's (a loaded machine may have held it longer).
            if longest_gap < FAST_STALL_S:
                check(elapsed >= FAST_TOTAL_S, "ended after %.2f s, before the bound" % elapsed)
            check(elapsed < 10, "ended after %.2f s" % elapsed)
        finally:
            caller.close()


if __name__ == "__main__":
    main([test_a_caller_who_never_reads_cannot_hold_the_line,
          test_a_caller_who_reads_slowly_cannot_hold_the_line])
