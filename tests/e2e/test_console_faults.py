#!/usr/bin/env python3
"""What a door meets on Linux around its console: the sysop's terminal
closing mid-call (with the hang-up signal at its default and inherited as
ignored), standard input, output and error closed by the parent, and two
runs started together on one installation. Each call ends with its records
whole."""

import os
import signal
import termios
import time

from harness import Caller, Installation, REPORT, Run, check, check_console_restored, main

SUMMARY = b"12/22 10:30 613-555-0123 JOHN DOE  *NEW*"
ANNOTATED = REPORT + b"\xdb" + SUMMARY[12:]


def hang_up_signal(disposition):
    def before_exec():
        signal.signal(signal.SIGHUP, disposition)
    return before_exec


def com_call_losing_the_console(close_when, disposition):
    """A COM1 call whose console closes once `close_when(received)` holds;
    the caller presses ENTER at the second count of the countdown."""
    with Installation(modem_port=1) as inst:
        inst.write("BBS.LOG", b"")
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        caller = Caller(inst)
        line_modes = termios.tcgetattr(caller.keep_slave)
        try:
            run = Run(inst, before_exec=hang_up_signal(disposition))

            def react(r):
                if close_when(caller.received):
                    r.hang_up_console()
                if r.fd is None and b"19]:" in caller.received:
                    caller.send(b"\r")
                    return True
                return False

            code = run.wait(40, caller=caller, until=react)
            check(run.fd is None, "the console was never closed")
            check(code == 0, "exit code %r" % code)
            check(inst.read("BBS.LOG") == b"\r\n" + SUMMARY, "BBS log %r" % inst.read("BBS.LOG"))
            check(inst.read("PHONE.LOG") == ANNOTATED + b"\r\n",
                  "phone log %r" % inst.read("PHONE.LOG"))
            check(caller.received.endswith(b"Thank you. Please Wait while Loading..."),
                  "no thanks: %r" % caller.received[-60:])
            check(termios.tcgetattr(caller.keep_slave) == line_modes, "line settings not put back")
        finally:
            caller.close()


def test_console_closes_during_the_probe():
    for disposition in (signal.SIG_DFL, signal.SIG_IGN):
        com_call_losing_the_console(lambda got: b"\x1b[6n" in got, disposition)


def test_console_closes_during_the_countdown():
    for disposition in (signal.SIG_DFL, signal.SIG_IGN):
        com_call_losing_the_console(lambda got: b"20]:" in got, disposition)


def test_local_call_losing_its_console_counts_down_to_the_end():
    with Installation() as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        run = Run(inst, before_exec=hang_up_signal(signal.SIG_DFL))
        code = run.wait(40, until=lambda r: b"20]:" in r.screen, then=lambda r: r.hang_up_console())
        check(code == 1, "exit code %r" % code)
        check(inst.read("BBS.LOG") == b"\r\n" + SUMMARY + b" *NO ENTER*",
              "BBS log %r" % inst.read("BBS.LOG"))
        check(inst.read("PHONE.LOG") == ANNOTATED + b" *NO ENTER*\r\n",
              "phone log %r" % inst.read("PHONE.LOG"))
        # The probe's 2 s, twenty ticks of the count and the last second.
        elapsed = run.ended - run.started
        check(elapsed <= 2 + 20 + 1 + 1, "ended after %.1f s" % elapsed)


def test_started_with_standard_handles_closed():
    def close_standard_handles():
        for fd in (0, 1, 2):
            os.close(fd)

    # Standard output is /dev/null now, so the prompt never shows; the
    # console's second clear comes after the probe, when keys count again.
    def probe_over(run):
        return run.screen.count(b"\x1b[H\x1b[2J") >= 2

    with Installation() as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        run = Run(inst, before_exec=close_standard_handles)
        code = run.wait(30, until=probe_over, then=lambda r: r.type(b"\r"))
        check(code == 0, "exit code %r" % code)
        check(inst.read("BBS.LOG") == b"\r\n" + SUMMARY, "BBS log %r" % inst.read("BBS.LOG")[:200])
        check(inst.read("PHONE.LOG") == ANNOTATED + b"\r\n",
              "phone log %r" % inst.read("PHONE.LOG")[:200])
        check("RINGSENTINEL V2.52" in run.text(), "the console shows no title")
        check_console_restored(run)


def test_two_runs_at_once_on_one_installation():
    with Installation() as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        runs = [Run(inst), Run(inst)]
        codes = [None, None]
        typed = [False, False]
        deadline = time.monotonic() + 30
        while None in codes and time.monotonic() < deadline:
            for i, run in enumerate(runs):
                if codes[i] is not None:
                    continue
                run.pump(0.02)
                if not typed[i] and b"Hit the" in run.screen:
                    run.type(b"\r")
                    typed[i] = True
                if run.poll_exit():
                    while run.pump(0.05):
                        pass
                    codes[i] = os.waitstatus_to_exitcode(run.status)
        for run in runs:
            run.kill()
        check(sorted(codes, key=str) == [0, 1], "exit codes %r" % codes)
        # The second waits for the logs while the first holds them: it stops
        # there, or, the first call over within the wait, finds its report
        # screened. Either way it screens nothing and writes nothing.
        # Having had the BBS log, it closed the last record's line, as every
        # start does.
        second = runs[codes.index(1)]
        waited = "Last Caller info not saved in logs!" in second.text()
        check(waited or "Couldn't open 1st LOG File! (BBS.LOG)" in second.text(),
              "second run's screen %r" % second.text()[-300:])
        check(inst.read("BBS.LOG") == b"\r\n" + SUMMARY + (b"\r\n" if waited else b""),
              "BBS log %r" % inst.read("BBS.LOG"))
        check(inst.read("PHONE.LOG") == ANNOTATED + b"\r\n", "phone log %r" % inst.read("PHONE.LOG"))
        for run in runs:
            check_console_restored(run)


if __name__ == "__main__":
    main([test_console_closes_during_the_probe, test_console_closes_during_the_countdown,
          test_local_call_losing_its_console_counts_down_to_the_end,
          test_started_with_standard_handles_closed, test_two_runs_at_once_on_one_installation])
