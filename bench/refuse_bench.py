#!/usr/bin/env python3
"""The whole ringsec-capture --refuse=locked process, from its start to its
exit, on a full-size installation: a lockout list of 100,000 lines whose
last line applies, so that every line is read. Two calls: one the last line
locks out (not answered: the three records written) and one no line applies
to (answered). Each is timed in turns with /bin/true and with cat of the
files the capture reads (RINGSEC.CFG, RINGSEC.DAT and the phone log, of
which the capture reads only the end) to /dev/null, so that all three meet
the same machine; the medians, and the median of the ratios pair by pair,
are printed.

Usage: refuse_bench.py RINGSEC_CAPTURE_BIN [ROUNDS]
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Installation  # noqa: E402

GOAL_MS = 50
LIST_LINES = 100000


def full_size_installation():
    inst = Installation()
    lines = [b"    !%03d-555-%04d\r\n" % (200 + k % 700, k % 10000) for k in range(LIST_LINES - 1)]
    lines.append(b"BNCH 613-555-0199 the one we lock out\r\n")
    inst.write("RINGSEC.DAT", b"".join(lines))
    inst.write("TEXT/CALLBNCH.CID", b"We know this number.\r\nPlease do not call back.\r\n")
    inst.write("PHONE.LOG", b"".join(b"TIME: 12-22 10:30\xff%07d\xdb *NEW*\r\n" % k
                                     for k in range(10000)))
    inst.write("BBS.LOG", b"")
    inst.write("dosdevices/int65", b"\xfa\xce\x00" + b"\x00" * 201)
    return inst


def seconds(argv, cwd):
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    return elapsed, done.returncode


def paired(capture, expected_code, files, cwd, rounds):
    runs = {"capture": [], "true": [], "cat": []}
    ratios = {"true": [], "cat": []}
    seconds(capture, cwd)  # every file in the page cache
    for _ in range(rounds):
        t, code = seconds(capture, cwd)
        if code != expected_code:
            raise SystemExit("refuse_bench: the capture exited with %d, not %d"
                             % (code, expected_code))
        runs["capture"].append(t)
        for name, argv in (("true", ["/bin/true"]), ("cat", ["cat"] + files)):
            b, _ = seconds(argv, cwd)
            runs[name].append(b)
            ratios[name].append(t / b)
    return runs, ratios


def report(what, runs, ratios):
    ms = {name: statistics.median(values) * 1000 for name, values in runs.items()}
    print("%s (median of %d paired runs):" % (what, len(runs["capture"])))
    print("  ringsec-capture --refuse=locked  %8.2f ms  (goal: at most %d ms from start to exit)"
          % (ms["capture"], GOAL_MS))
    print("  /bin/true                        %8.2f ms  ratio %6.2f"
          % (ms["true"], statistics.median(ratios["true"])))
    print("  cat of the files to /dev/null    %8.2f ms  ratio %6.2f"
          % (ms["cat"], statistics.median(ratios["cat"])))


def main():
    binary = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    with full_size_installation() as inst:
        files = ["RINGSEC.CFG", "RINGSEC.DAT", "PHONE.LOG"]
        print("RINGSEC.DAT: %d lines, %d bytes; PHONE.LOG: %d bytes"
              % (LIST_LINES, os.path.getsize(inst.path("RINGSEC.DAT")),
                 os.path.getsize(inst.path("PHONE.LOG"))))
        base = [binary, "--refuse=locked", "--dir", inst.dir, "ttyS0"]
        runs, ratios = paired(base + ["6135550199", "PRANKSTER", "1", ""], 1, files, inst.dir,
                              rounds)
        report("locked out on the list's last line: not answered, three records", runs, ratios)
        runs, ratios = paired(base + ["6135550123", "JOHN DOE", "1", ""], 0, files, inst.dir,
                              rounds)
        report("no line applies: answered", runs, ratios)


if __name__ == "__main__":
    main()
