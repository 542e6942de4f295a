#!/usr/bin/env python3
"""Every lock ringsec takes is interrupted without end (strace makes each
flock from the n-th on fail with EINTR), for n from the first lock to the
last, and a SIGTERM comes once the countdown runs (or after a few seconds):
ringsec gives up the lock, ends within seconds of the signal, or by itself
before it, with exit code 1, and keeps the records its call had reached. A lock of RINGSEC.CFG or a log that
cannot be had stops the run at start-up, its report left for the call it
belongs to; a lockout list whose lock cannot be had turns the call away.
As root (strace), where strace can fake a call's result; otherwise
skipped."""

import os
import re
import signal
import time

from harness import (REPORT, Caller, Installation, Run, check, clock_faking_works, main)

SIGNAL_AFTER = 4.0
ENDS_WITHIN = 5.0


def tracee_of(tracer_pid, deadline=5.0):
    """The process strace started: its only child."""
    end = time.monotonic() + deadline
    path = "/proc/%d/task/%d/children" % (tracer_pid, tracer_pid)
    while time.monotonic() < end:
        try:
            with open(path) as f:
                children = f.read().split()
        except OSError:
            children = []
        if children:
            return int(children[0])
        time.sleep(0.01)
    raise AssertionError("strace started nothing")


def call(injected_from, trace):
    """A COM1 call whose caller never presses ENTER, under strace, with every
    flock from the `injected_from`-th on failing with EINTR (0: none); a
    SIGTERM once the countdown runs, or after SIGNAL_AFTER seconds. Its exit
    code, how long it took after the signal (0 when it ended first), both
    logs, and the locks strace saw."""
    tracer = ["strace", "-f", "-qq", "-o", trace, "-e", "trace=flock"]
    if injected_from:
        tracer += ["-e", "inject=flock:error=EINTR:when=%d+" % injected_from]
    with Installation(modem_port=1) as inst:
        inst.write("BBS.LOG", b"")
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        inst.write("RINGSEC.DAT", b"     416-555-6666\r\n")
        caller = Caller(inst)
        try:
            run = Run(inst, wrapper=tracer + ["--"])
            ringsec = tracee_of(run.pid)
            sent = {}

            def terminate(r):
                sent["at"] = time.monotonic()
                os.kill(ringsec, signal.SIGTERM)

            started = time.monotonic()
            def due(r):
                if b"\x1b[6n" in caller.received and not sent.get("answered"):
                    caller.send(b"\x1b[25;80R")  # an ANSI terminal answers the probe
                    sent["answered"] = True
                return b"ENTER" in caller.received or time.monotonic() - started >= SIGNAL_AFTER

            code = run.wait(SIGNAL_AFTER + ENDS_WITHIN + 30, caller=caller, until=due,
                            then=terminate)
            after = (run.ended - sent["at"]) if "at" in sent and run.ended else None
            if "at" not in sent and run.ended:
                after = 0.0
            with open(trace) as f:
                locks = [line for line in f if "flock(" in line]
            os.unlink(trace)
            return code, after, inst.read("BBS.LOG"), inst.read("PHONE.LOG"), locks
        finally:
            caller.close()


def test_an_interrupted_lock_ends_the_call_with_its_records():
    if os.geteuid() != 0 or not clock_faking_works():
        print("skipped: strace cannot fake a call's result here")
        return
    trace = os.path.join("/tmp", "ringsec-locks-%d" % os.getpid())
    code, after, bbs, phone, locks = call(0, trace)
    check(code == 1 and b"*TERMINATED*" in bbs, "the plain call: %r %r" % (code, bbs))
    check(len(locks) >= 4, "locks seen: %r" % locks)
    # RINGSEC.CFG, the BBS log and the phone log come first, then the list.
    for n in range(1, len(locks) + 1):
        code, after, bbs, phone, seen = call(n, trace)
        what = "lock %d (%s)" % (n, locks[n - 1].strip())
        check(after is not None, "%s: not ended" % what)
        print("measured: %s: ended %.2f s after SIGTERM" % (what, after))
        check(after < ENDS_WITHIN, "%s: ended %.1f s after SIGTERM" % (what, after))
        check(code == 1, "%s: exit code %r" % (what, code))
        check(all("INJECTED" in line for line in seen[n - 1:]), "%s: not injected" % what)
        if n <= 3:
            check(bbs.strip(b"\r\n") == b"", "%s: a record %r" % (what, bbs))
            check(phone == REPORT + b"\r\n", "%s: the report was touched: %r" % (what, phone))
        else:
            check(re.fullmatch(rb"\r\n[^\r\n]+", bbs) is not None, "%s: BBS log %r" % (what, bbs))
            check(phone.startswith(REPORT + b"\xdb"), "%s: phone log %r" % (what, phone))
        if n == 4:
            check(b"*RINGSEC.DAT UNREADABLE*" in bbs, "%s: BBS log %r" % (what, bbs))


if __name__ == "__main__":
    main([test_an_interrupted_lock_ends_the_call_with_its_records])
