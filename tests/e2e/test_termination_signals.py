#!/usr/bin/env python3
"""SIGTERM, SIGINT and SIGQUIT sent to the real program: at the probe, at the
countdown, during the end of a call (a second signal, and a signal in a
refusal's hang-up), and in the setup screen. A call ends as a lost carrier
does, at once and with its records; every run leaves with 1 and the console
as it found it."""

import os
import signal
import time

from harness import (Caller, Installation, REPORT, Run, check, check_console_restored, config_bytes,
                     main)

SUMMARY = b"12/22 10:30 613-555-0123 JOHN DOE  *NEW*"


def at_default(*signals):
    """The signals at their default in the program, whatever the test runner
    was started with: only those get the program's handler."""
    def before_exec():
        for sig in signals:
            signal.signal(sig, signal.SIG_DFL)
    return before_exec


def com_call_signalled(when, signals):
    """A COM1 call; once `when(received)` holds, `signals` are sent to it one
    after the other. Returns the exit code, both logs, and how long the
    program took after the first signal."""
    with Installation(modem_port=1) as inst:
        inst.write("BBS.LOG", b"")
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        caller = Caller(inst)
        sent = {}
        try:
            run = Run(inst, before_exec=at_default(*signals))

            def send(r):
                sent["at"] = time.monotonic()
                for sig in signals:
                    os.kill(r.pid, sig)

            code = run.wait(60, caller=caller, until=lambda r: when(caller.received), then=send)
            check("at" in sent, "no signal was sent")
            check_console_restored(run)
            return code, inst.read("BBS.LOG"), inst.read("PHONE.LOG"), run.ended - sent["at"]
        finally:
            caller.close()


def check_ended(code, bbs, phone, after, summary):
    check(code == 1, "exit code %r" % code)
    check(bbs == b"\r\n" + summary, "BBS log %r" % bbs)
    # The annotation leaves out the time stamp, where the summary has one yet.
    rest = summary if summary.startswith(b" ") else summary[12:]
    check(phone == REPORT + b"\xdb" + rest + b"\r\n", "phone log %r" % phone)
    # No wait is left to run out: not the probe's, not the end's second.
    print("measured: ended %.3f s after the signal" % after)
    check(after < 0.9, "ended %.2f s after the signal" % after)


def test_signal_at_the_probe():
    code, bbs, phone, after = com_call_signalled(lambda got: b"\x1b[6n" in got, [signal.SIGTERM])
    check_ended(code, bbs, phone, after, b" *TERMINATED*")


def test_signal_at_the_countdown():
    code, bbs, phone, after = com_call_signalled(lambda got: b"20]:" in got, [signal.SIGINT])
    check_ended(code, bbs, phone, after, SUMMARY + b" *TERMINATED*")


def test_signals_during_the_end():
    # The first ends the call; the others arrive during its end and change
    # nothing: one record, once.
    code, bbs, phone, after = com_call_signalled(
        lambda got: b"19]:" in got, [signal.SIGQUIT, signal.SIGTERM, signal.SIGINT, signal.SIGTERM])
    check_ended(code, bbs, phone, after, SUMMARY + b" *TERMINATED*")
    # A refused caller's hang-up has begun (the refusal has gone out whole):
    # it goes on without its waits, with the refusal's record.
    code, bbs, phone, after = com_call_signalled(lambda got: b"ready to logon!!!\r\n" in got,
                                                 [signal.SIGTERM])
    check_ended(code, bbs, phone, after, SUMMARY + b" *NO ENTER*")


def test_signal_in_the_setup_screen_leaves_without_saving():
    with Installation() as inst:
        before = inst.read("RINGSEC.CFG")
        run = Run(inst, args=["SETUP"], before_exec=at_default(signal.SIGTERM))
        state = {}

        def act(r):
            shown = r.text().count("SELECT OPTION")
            if shown >= 1 and "typed" not in state:
                state["typed"] = True
                r.type(b"B")  # COM1 in place of LOCAL, not saved
            elif shown >= 2 and "signalled" not in state:
                state["signalled"] = True
                os.kill(r.pid, signal.SIGTERM)

        code = run.wait(20, on_pump=act)
        check(state.get("signalled"), "the menu was never redrawn after the key")
        check(code == 1, "exit code %r" % code)
        check(inst.read("RINGSEC.CFG") == before, "RINGSEC.CFG changed")
        check(sorted(os.listdir(inst.dir)) == ["RINGSEC.CFG", "dosdevices"], "a file was left")
        check_console_restored(run)


def test_a_run_killed_mid_call_leaves_its_report_used():
    """SIGKILL (the out-of-memory killer, a service's stop timeout) leaves no
    end to run; the report was marked used when it was read, so the next
    run refuses it instead of screening the next caller as this one."""
    with Installation(modem_port=1) as inst:
        inst.write("BBS.LOG", b"")
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        caller = Caller(inst)
        try:
            run = Run(inst)
            code = run.wait(60, caller=caller, until=lambda r: b"Hit the" in caller.received,
                            then=lambda r: os.kill(r.pid, signal.SIGKILL))
        finally:
            caller.close()
        check(code == -signal.SIGKILL, "exit code %r" % code)
        check(inst.read("PHONE.LOG") == REPORT + b"\xdb\n", "phone log %r" % inst.read("PHONE.LOG"))
        inst.write("RINGSEC.CFG", config_bytes())  # LOCAL: no caller needed
        run = Run(inst)
        code = run.wait(20)
        check(code == 1, "next run: exit code %r" % code)
        check("Last Caller info not saved in logs!" in run.text(), "next run: %r" % run.text())
        check_console_restored(run)


if __name__ == "__main__":
    main([test_signal_at_the_probe, test_signal_at_the_countdown, test_signals_during_the_end,
          test_signal_in_the_setup_screen_leaves_without_saving,
          test_a_run_killed_mid_call_leaves_its_report_used])
