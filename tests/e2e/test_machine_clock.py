#!/usr/bin/env python3
"""The machine's clock follows the caller-ID report only where the sysop
asked for it (RINGSEC_SYSTEM_CLOCK=set), ringsec may set it and the move is
a day at most; every change and refusal is in the system log with the old
and the new time. ringsec runs as root with the right to set the clock,
under strace, which fakes each clock_settime: this machine's clock is never
set. The installation belongs to the test's own user (in the test's own
/etc/passwd), so ringsec keeps CAP_SYS_TIME alone across the change to its
owner. In a private mount namespace (for the system log's socket and the
user database); as root, otherwise skipped."""

import os
import re
import subprocess
import time

import harness
import private_mounts
from harness import Installation, check, main, run_without_terminal

# Refused at once after the clock is set, so the run takes its last second
# and no countdown: the number is incomplete.
REPORT = "TIME: %m-%d %H:%M\xffCALLER NUMBER: 12"
OWNER = (4250, 4251)
PASSWD = "root:x:0:0:root:/root:/bin/sh\nringclock:x:4250:4251::/nonexistent:/usr/sbin/nologin\n"
GROUP = "root:x:0:\nringclock:x:4251:\n"


def report_at(seconds):
    return time.strftime(REPORT, time.localtime(seconds)).encode("latin-1")


def one_call(inst, at, asked, faked=True):
    """A call whose report reads `at` (seconds since the epoch); the
    clock_settime calls strace saw, as (seconds, nanoseconds)."""
    inst.write("PHONE.LOG", report_at(at) + b"\r\n")
    os.chown(inst.path("PHONE.LOG"), *OWNER)
    env = dict(os.environ)
    env.pop("RINGSEC_SYSTEM_CLOCK", None)
    if asked:
        env["RINGSEC_SYSTEM_CLOCK"] = "set"
    if not faked:  # as every other test runs it: without the right
        out = run_without_terminal(inst.dir, env=env, capture_output=True)
        check(out.returncode == 1, "exit code %r: %r" % (out.returncode, out.stderr))
        return []
    trace = inst.path("trace")
    out = subprocess.run(harness.command_faking_the_clock(trace), cwd=inst.dir, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True,
                         timeout=60)
    check(out.returncode == 1, "exit code %r: %r" % (out.returncode, out.stderr))
    with open(trace) as f:
        calls = [line for line in f if "clock_settime" in line]
    os.unlink(trace)
    found = []
    for line in calls:
        check("(INJECTED)" in line, "a clock_settime that was not faked: %r" % line)
        m = re.search(r"tv_sec=(\d+), tv_nsec=(\d+)", line)
        check(m is not None, "no time in %r" % line)
        found.append((int(m.group(1)), int(m.group(2))))
    return found


def calls_under_strace(folder):
    log = private_mounts.SystemLog(folder)
    private_mounts.bind_user_database(folder, PASSWD, GROUP)
    with Installation() as inst:
        inst.write("BBS.LOG", b"")
        for root, dirs, files in os.walk(inst.dir):
            for name in dirs + files + ["."]:
                os.lchown(os.path.join(root, name), *OWNER)
        now = time.time()
        # Two minutes on, or back where that would cross into another year.
        near = now + 120
        if time.localtime(near).tm_year != time.localtime(now).tm_year:
            near = now - 120
        log_line = re.compile(rb"^/\S+: machine clock (set|not set) from "
                              rb"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) to "
                              rb"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(.*)$")

        # Not asked for: the default, whatever the process may do.
        check(one_call(inst, near, asked=False) == [], "set without being asked")
        check(log.texts() == [], "logged: %r" % log.messages)

        # Asked for and allowed: one setting, to the report's minute with
        # the seconds kept.
        calls = one_call(inst, near, asked=True)
        check(len(calls) == 1, "clock_settime calls: %r" % calls)
        texts = log.texts()
        check(len(texts) == 1, "system log: %r" % texts)
        m = log_line.match(texts[0])
        check(m is not None and m.group(1) == b"set" and
              m.group(4) == b" (RINGSEC_SYSTEM_CLOCK=set)", "system log: %r" % texts)
        old, new = m.group(2), m.group(3)
        check(abs(time.mktime(time.strptime(old.decode(), "%Y-%m-%d %H:%M:%S")) - now) < 30,
              "the machine's clock read %r" % old)
        check(new[:16] == time.strftime("%Y-%m-%d %H:%M", time.localtime(near)).encode() and
              new[16:] == old[16:], "set from %r to %r for a report of %r" % (old, new, near))
        check(new == time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(calls[0][0])).encode(),
              "logged %r, set %r" % (new, calls))
        check(log.messages[-1][0] == private_mounts.NOTICE, "priority %r" % log.messages[-1][0])

        # More than a day away: not made, and said.
        check(one_call(inst, now + 3 * 86400, asked=True) == [], "a move of three days made")
        texts = log.texts()[1:]
        check(len(texts) == 1 and texts[0].endswith(b": a move of more than a day"),
              "system log: %r" % texts)
        check(log.messages[-1][0] == private_mounts.WARNING, "priority %r" % log.messages[-1][0])

        # Asked for, without the right to set it.
        one_call(inst, near, asked=True, faked=False)
        texts = log.texts()[2:]
        check(len(texts) == 1 and texts[0].endswith(b": this process has no CAP_SYS_TIME"),
              "system log: %r" % texts)


def test_calls_under_strace():
    if os.geteuid() != 0:
        print("skipped: the right to set the clock, faked, needs root")
        return
    if not harness.clock_faking_works():
        print("skipped: strace cannot fake clock_settime here")
        return
    private_mounts.run_inside(__file__, calls_under_strace)


if __name__ == "__main__":
    private_mounts.serve_inside([calls_under_strace])
    main([test_calls_under_strace])
