#!/usr/bin/env python3
"""Local-only error messages reach the system log, whatever the console is:
a start-up failure with no terminal at all, and a lockout list that another
program holds, which turns the call away with nothing on any screen behind
an answering program. Each line carries the ident ringsec, the
installation directory and the message made printable, while the call's
bytes stay as they were. The system log is a socket of the test's own at
/dev/log, in a private mount namespace; as root, otherwise skipped."""

import fcntl
import os

import private_mounts
from harness import Installation, REPORT, Run, check, main, run_without_terminal

UNREAD = b"12/22 10:30 613-555-0123 JOHN DOE  *RINGSEC.DAT UNREADABLE*"


def start_up_failure_without_a_console(folder):
    with Installation(no_config=True) as inst:
        log = private_mounts.SystemLog(folder)
        out = run_without_terminal(inst.dir, capture_output=True)
        check(out.returncode == 1, "exit code %r" % out.returncode)
        # Without a terminal the console's text is standard output's, as before.
        check(b"\xfe ERROR:Could not find configuration file RINGSEC.CFG!" in out.stdout,
              "not on standard output: %r" % out.stdout)
        messages = log.read()
        expected = (os.path.realpath(inst.dir).encode() +
                    b": ERROR:Could not find configuration file RINGSEC.CFG! [not found]")
        check([(p, who, text) for p, who, _, text in messages] ==
              [(private_mounts.ERROR, "ringsec", expected)], "system log: %r" % messages)
        check(sorted(os.listdir(inst.dir)) == ["dosdevices"], "a file was created")


def held_lockout_list_at_the_console(folder):
    with Installation() as inst:
        log = private_mounts.SystemLog(folder)
        inst.write("RINGSEC.DAT", b"BAD  613-555-0123\r\n")
        inst.write("USERS/USERS.BBS", b"")
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        holder = open(inst.path("RINGSEC.DAT"), "rb+")
        fcntl.flock(holder, fcntl.LOCK_EX)
        try:
            run = Run(inst)
            code = run.wait(40, until=lambda r: b"Hit the" in r.screen,
                            then=lambda r: r.type(b"\r"))
        finally:
            holder.close()
        # A list that is there but cannot be read may lock this number out:
        # the call is turned away.
        check(code == 1, "exit code %r" % code)
        check("\u25a0 ERROR: Couldn't find RINGSEC.DAT!" in run.text(), "not on the console")
        check(inst.read("BBS.LOG") == b"\r\n" + UNREAD, "BBS log: %r" % inst.read("BBS.LOG"))
        texts = log.texts()
        dir_name = os.path.realpath(inst.dir).encode()
        check(texts == [dir_name + b": ERROR: Couldn't find RINGSEC.DAT! "
                        b"[held locked by another program]"], "system log: %r" % texts)


def test_start_up_failure_without_a_console():
    private_mounts.run_inside(__file__, start_up_failure_without_a_console)


def test_held_lockout_list_at_the_console():
    private_mounts.run_inside(__file__, held_lockout_list_at_the_console)


if __name__ == "__main__":
    private_mounts.serve_inside([start_up_failure_without_a_console,
                                 held_lockout_list_at_the_console])
    main([test_start_up_failure_without_a_console, test_held_lockout_list_at_the_console])
