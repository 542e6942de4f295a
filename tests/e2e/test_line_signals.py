#!/usr/bin/env python3
"""The caller's line never signals: ringsec runs on a cooked
pseudo-terminal that is its controlling terminal, its COM1 linked to
/dev/tty, as behind telnetd or mgetty, and the far end floods Ctrl-C,
Ctrl-\\ and Ctrl-Z (03h, 1Ch, 1Ah) from the start of the call, through
its end, until ringsec has gone: paced, so that the line's input never
fills up (a full input queue is not read by the terminal, and its signal
characters would then never act). Its start-up is held for a while after
its first act (strace delays the platform's first pipe, made before the
configuration is read), so the flood meets the time before the port is
opened too, when only that first act keeps the signals off. The call (a locked number, hung up) ends with
its records and exit status 1; ringsec is never killed or stopped, and
the terminal's settings are whole again afterwards."""

import errno
import fcntl
import os
import shutil
import signal
import time

from harness import Installation, REPORT, Run, check, check_console_restored, main

SUMMARY = b'12/22 10:30 613-555-0123 JOHN DOE  *LOCK* "BAD" (File Not Found!)'
FLOOD = b"\x03\x1c\x1a"
PACE_S = 0.02
HOLD_S = 2


def test_a_caller_flooding_signal_characters_neither_kills_nor_stops_ringsec():
    with Installation(modem_port=1) as inst:
        inst.write("BBS.LOG", b"")
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        inst.write("RINGSEC.DAT", b"BAD  613-555-0123\r\n")
        os.symlink("/dev/tty", inst.path("dosdevices/com1"))
        wrapper = ()
        if shutil.which("strace"):
            wrapper = ("strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pipe2", "-e",
                       "inject=pipe2:delay_exit=%d:when=1" % (HOLD_S * 1000000))
        else:
            print("strace missing: the start-up is not held")
        run = Run(inst, wrapper=wrapper)
        try:
            flags = fcntl.fcntl(run.fd, fcntl.F_GETFL)
            fcntl.fcntl(run.fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
            # The first act comes at once; the port only after the hold.
            time.sleep(HOLD_S / 4)
            run.pump(0)
            held = run.screen == b""  # the flood begins before the port is opened
            started = time.monotonic()
            sent = 0
            status = None
            while status is None and time.monotonic() < started + 40:
                try:
                    sent += os.write(run.fd, FLOOD)
                except OSError as exc:
                    check(exc.errno in (errno.EAGAIN, errno.EIO), "flood: %r" % exc)
                run.pump(0)
                time.sleep(PACE_S)
                pid, st = os.waitpid(run.pid, os.WNOHANG | os.WUNTRACED)
                if pid != 0:
                    status = st
            if status is None:
                run.kill()
                raise AssertionError("ringsec did not end within 40 s: %r" % run.screen[-300:])
            if os.WIFSTOPPED(status):
                os.kill(run.pid, signal.SIGKILL)
                os.waitpid(run.pid, 0)
                raise AssertionError("ringsec was stopped by %s" % signal.Signals(
                    os.WSTOPSIG(status)).name)
            run.status = status
            check(not os.WIFSIGNALED(status),
                  "ringsec was killed by %s" % (os.WIFSIGNALED(status) and signal.Signals(
                      os.WTERMSIG(status)).name))
            code = os.waitstatus_to_exitcode(status)
            print("measured: %d signal bytes sent in %.1f s of the call, from %s" % (
                sent, time.monotonic() - started,
                "before the port was opened" if held else "the call's first byte"))
            check(code == 1, "exit code %r" % code)
            check(sent > 300, "only %d bytes of the flood went out" % sent)
            check(inst.read("BBS.LOG") == b"\r\n" + SUMMARY, "BBS log %r" % inst.read("BBS.LOG"))
            check(inst.read("PHONE.LOG") == REPORT + b"\xdb" + SUMMARY[12:] + b"\r\n",
                  "phone log %r" % inst.read("PHONE.LOG"))
            check(b"Hit the" not in run.screen, "the countdown was reached")
            check_console_restored(run)
        finally:
            if run.status is None:
                run.kill()
            run.close()


if __name__ == "__main__":
    main([test_a_caller_flooding_signal_characters_neither_kills_nor_stops_ringsec])
