#!/usr/bin/env python3
"""COM1 over a pseudo-terminal pair: a caller (or line noise on a bridged
line) that never stops sending, from before the ANSI probe to the end of the
call. The banner must still follow the probe two seconds after it, the count
must step once a second, and the call must end as a silent one."""

import fcntl
import os
import re
import select
import threading
import time

from harness import Caller, Installation, REPORT, Run, check, main

FLOOD_SECONDS = 45  # long past the end of a call that keeps its times


flooded = [0]


def flood(master, stop):
    """Writes to the line as fast as it takes bytes, none of them a CR or R."""
    chunk = b"x" * 4096
    end = time.monotonic() + FLOOD_SECONDS
    while not stop.is_set() and time.monotonic() < end:
        try:
            flooded[0] += os.write(master, chunk)
        except BlockingIOError:
            select.select([], [master], [], 0.005)
        except OSError:
            return  # the line was hung up


def test_a_flood_cannot_hold_the_probe_or_the_count():
    inst = Installation(modem_port=1)
    inst.write("BBS.LOG", b"")
    inst.write("PHONE.LOG", REPORT + b"\r\n")
    caller = Caller(inst)
    fcntl.fcntl(caller.master, fcntl.F_SETFL, fcntl.fcntl(caller.master, fcntl.F_GETFL) | os.O_NONBLOCK)
    stop = threading.Event()
    writer = threading.Thread(target=flood, args=(caller.master, stop), daemon=True)
    writer.start()
    run = Run(inst)
    arrivals = []  # (time, offset in caller.received) of every read from the line
    code = None
    try:
        deadline = time.monotonic() + FLOOD_SECONDS + 30
        while time.monotonic() < deadline:
            ready, _, _ = select.select([run.fd, caller.master], [], [], 0.01)
            now = time.monotonic()
            if run.fd in ready:
                run.pump(0)
            if caller.master in ready:
                try:
                    data = os.read(caller.master, 65536)
                except (BlockingIOError, OSError):
                    data = b""
                if data:
                    arrivals.append((now, len(caller.received)))
                    caller.received += data
            if run.poll_exit():
                code = os.waitstatus_to_exitcode(run.status)
                break
        check(code is not None, "ringsec did not end; the caller got %r" % caller.received[-200:])
    finally:
        stop.set()
        writer.join()
        caller.close()
        run.close()

    def arrival(offset):
        """When the byte at `offset` of what the caller received arrived."""
        at = None
        for when, start in arrivals:
            if start > offset:
                break
            at = when
        return at

    try:
        got = caller.received
        check(code == 1, "exit code %r" % code)
        check(inst.read("BBS.LOG") == b"\r\n12/22 10:30 613-555-0123 JOHN DOE  *NEW* *NO ENTER*",
              "BBS log %r" % inst.read("BBS.LOG"))
        probe = got.find(b"\x1b[6n")
        banner = got.find(b"\xda" + b"\xc4" * 20)
        check(probe >= 0 and banner > probe, "no probe and banner: %r" % got[:200])
        after_probe = arrival(banner) - arrival(probe)
        check(1.9 <= after_probe <= 2.5, "banner %.2f s after the probe" % after_probe)

        counts = [(int(m.group(1)), arrival(m.start())) for m in re.finditer(rb"(\d\d)\]:\x08{4}", got)]
        check([n for n, _ in counts] == list(range(20, 0, -1)), "counts %r" % [n for n, _ in counts])
        steps = [b - a for (_, a), (_, b) in zip(counts, counts[1:])]
        check(all(0.7 <= s <= 1.4 for s in steps), "count steps %s" % ["%.2f" % s for s in steps])
        refusal = arrival(got.find(b"Please call back"))
        span = refusal - counts[0][1]
        print("measured: banner %.3f s after the probe; count steps %.3f to %.3f s; "
              "20 ticks in %.3f s; %d bytes flooded in" % (after_probe, min(steps), max(steps), span,
                                                             flooded[0]))
        check(19.3 <= span <= 21.0, "20 ticks took %.2f s" % span)
    finally:
        inst.close()


if __name__ == "__main__":
    main([test_a_flood_cannot_hold_the_probe_or_the_count])
