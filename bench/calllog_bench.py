#!/usr/bin/env python3
"""The whole ringsec-log process on a BBS log of 1,000,000 records (type 0,
every outcome among them, a few thousand numbers, the years crossing New
Year), with a phone log of the same calls: --tally timed in turns with
wc -l of the same log (goal: at most 3 times it), and the call list, to
/dev/null, timed in turns with cat of both logs (goal: at most 1 s). The
medians, and the median of the ratios pair by pair, are printed.

Usage: calllog_bench.py RINGSEC_LOG_BIN [ROUNDS]
"""

import os
import random
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Installation  # noqa: E402

RECORDS = 1000000
TALLY_GOAL = 3.0
LIST_GOAL_S = 1.0

# The tail of a summary after its number and the name.
OUTCOMES = [
    b" %s  *NEW*",
    b" %s  *NEW* OLD:SAM SILENT *NO ENTER*",
    b' %s  *LOCK* "BAD"',
    b" %s  JOHN DOE (JD)",
    b' %s  *WARN* "DEMO" *NEW* *LOST CD*',
    b' %s  *LOCK* "" *NOT ANSWERED*',
]
NAMES = [b"JOHN DOE", b"MARY SMITH", b"PRANKSTER", b"SAM SILENT"]


def generated_logs(inst):
    """The two logs of a million calls, nine a day for three hundred years
    of days, the months going back at every New Year."""
    rng = random.Random(1)
    bbs, phone = [], []
    for i in range(RECORDS):
        day = i // 9
        month, dom = 1 + day // 28 % 12, 1 + day % 28
        stamp = b"%02d/%02d %02d:%02d" % (month, dom, 8 + i % 9, i % 60)
        report = b"TIME: %02d-%02d %02d:%02d" % (month, dom, 8 + i % 9, i % 60)
        kind = i % 8
        if kind == 6:
            summary = b"OUT-OF-AREA! UNKNOWN"
            report += b"\xffCALLER NAME: 192.0.2.%d\xffNUMBER: OUT-OF-AREA" % (i % 250)
        elif kind == 7:
            summary = b"*CALL-BLOCK*"
            report += b"\xffNUMBER: PRIVACY"
        else:
            number = b"%03d-555-%04d" % (200 + rng.randrange(700), rng.randrange(4))
            name = NAMES[i % len(NAMES)]
            summary = number + OUTCOMES[kind] % name
            report += b"\xffCALLER NAME: " + name + b"\xff" + number.replace(b"-", b"")
        bbs.append(b"\r\n" + stamp + b" " + summary)
        phone.append(report + b"\xdb" + summary + b"\r\n")
    inst.write("BBS.LOG", b"".join(bbs))
    inst.write("PHONE.LOG", b"".join(phone))


def seconds(argv, cwd):
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("calllog_bench: %s exited with %d: %r" % (argv[0], done.returncode,
                                                                   done.stderr[-300:]))
    return elapsed


def paired(measured, baseline, cwd, rounds):
    seconds(measured, cwd)  # every file in the page cache
    runs, bases, ratios = [], [], []
    for _ in range(rounds):
        b = seconds(baseline, cwd)
        t = seconds(measured, cwd)
        runs.append(t)
        bases.append(b)
        ratios.append(t / b)
    return statistics.median(runs), statistics.median(bases), statistics.median(ratios)


def main():
    binary = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    with Installation() as inst:
        generated_logs(inst)
        print("BBS.LOG: %d records, %d bytes; PHONE.LOG: %d bytes" % (
            RECORDS, os.path.getsize(inst.path("BBS.LOG")), os.path.getsize(inst.path("PHONE.LOG"))))
        tally, wc, ratio = paired([binary, "--tally"], ["wc", "-l", "BBS.LOG"], inst.dir, rounds)
        print("ringsec-log --tally (median of %d paired runs):" % rounds)
        print("  ringsec-log --tally  %8.2f ms" % (tally * 1000))
        print("  wc -l BBS.LOG        %8.2f ms  ratio %5.2f  (goal: at most %.0f times)"
              % (wc * 1000, ratio, TALLY_GOAL))
        listing, cat, ratio = paired([binary], ["cat", "BBS.LOG", "PHONE.LOG"], inst.dir,
                                     max(5, rounds // 3))
        print("ringsec-log, every call to /dev/null (median of %d paired runs):"
              % max(5, rounds // 3))
        print("  ringsec-log          %8.2f ms  (goal: at most %.0f s)" % (listing * 1000,
                                                                          LIST_GOAL_S))
        print("  cat of both logs     %8.2f ms  ratio %5.2f" % (cat * 1000, ratio))


if __name__ == "__main__":
    main()
