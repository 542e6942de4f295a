#!/usr/bin/env python3
"""Time from start to the banner, less the two seconds the ANSI probe must
wait (from the probe's arrival to the first byte after it, so that the
machine's wake-up from two idle seconds does not count either), against the
time to start /bin/true in the same way; and the peak resident memory of a
whole call against /bin/true's.

Usage: startup_bench.py RINGSEC_BIN [ROUNDS]
"""

import os
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import (REPORT, Caller, Installation, command, run_without_terminal,  # noqa: E402
                     start_without_terminal)

PROBE = b"\x1b[6n\r    \r"
PEAK_RSS = None
BOTTOM_EDGE = b" \xc0" + b"\xc4" * 76 + b"\xd9\r\n"


def installation(modem_port):
    inst = Installation(modem_port=modem_port)
    inst.write("PHONE.LOG", b"x" * 5000 + b"\r\n" + REPORT + b"\r\n")
    return inst


def time_to_banner(binary):
    with installation(1) as inst:
        caller = Caller(inst)
        try:
            start = time.monotonic()
            child = start_without_terminal(inst.dir, binary=binary)
            probed = after_probe = None
            while BOTTOM_EDGE not in caller.received:
                ready, _, _ = select.select([caller.master], [], [], 5)
                if not ready:
                    raise SystemExit("no banner")
                caller.pump()
                now = time.monotonic()
                if probed is None and caller.received.startswith(PROBE):
                    probed = now
                if after_probe is None and len(caller.received) > len(PROBE):
                    after_probe = now
            elapsed = time.monotonic() - start - (after_probe - probed)
            child.kill()  # in its countdown now; it is ours
            child.wait()
        finally:
            caller.close()
    return elapsed


def time_to_true():
    start = time.monotonic()
    run_without_terminal("/", binary="/bin/true", stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def peak_rss_kb(argv, cwd):
    """Through peak_rss, which starts the command without a copy of this
    interpreter's memory."""
    out = subprocess.run([PEAK_RSS] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                         capture_output=True, check=True)
    return int(out.stdout.split()[-1])


def main():
    global PEAK_RSS
    binary = os.path.abspath(sys.argv[1])
    PEAK_RSS = os.path.join(os.path.dirname(binary), "bench", "peak_rss")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    banner = min(time_to_banner(binary) for _ in range(rounds))
    baseline = min(time_to_true() for _ in range(rounds))
    print("start to banner (probe wait excluded): %8.2f ms" % (banner * 1000))
    print("start of /bin/true, the baseline:      %8.2f ms" % (baseline * 1000))
    print("ratio:                                 %8.2f" % (banner / baseline))

    # A whole LOCAL call that the time template refuses: every start-up step,
    # the banner, the logs, the end of the call.
    with installation(0) as inst:
        with open(inst.path("PHONE.LOG"), "ab") as f:
            f.write(b"NO TIME IN THIS REPORT\r\n")
        rss = peak_rss_kb(command(binary=binary), inst.dir)
    true_rss = peak_rss_kb(command(binary="/bin/true"), "/")
    print("peak resident memory of a call:        %8d kB" % rss)
    print("peak resident memory of /bin/true:     %8d kB" % true_rss)
    print("ratio:                                 %8.2f" % (rss / true_rss))


if __name__ == "__main__":
    main()
