#!/usr/bin/env python3
"""Whole LOCAL calls through the caller records: a locked number, a caller
with an account in a type 0 user file, a new caller found among the former
users on drive C:."""

import os

from harness import (Installation, REPORT, Run, check, former_user_line, main, users_bbs)


def enter_at_prompt(run):
    return run.wait(60, until=lambda r: b"Hit the" in r.screen, then=lambda r: r.type(b"\r"))


def test_locked_number_is_refused():
    with Installation() as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        inst.write("RINGSEC.DAT", b"BAD  613-555-0123 the usual prankster\r\n")
        inst.write("TEXT/CALLBAD.CID", b"You are not welcome here.\r\n")
        run = Run(inst)
        code = run.wait(40)
        check(code == 1, "exit code %r" % code)
        check(inst.read("BBS.LOG") == b'\r\n12/22 10:30 613-555-0123 JOHN DOE  *LOCK* "BAD"',
              "BBS log %r" % inst.read("BBS.LOG"))
        check(inst.read("PHONE.LOG") == REPORT + b'\xdb613-555-0123 JOHN DOE  *LOCK* "BAD"\r\n',
              "phone log %r" % inst.read("PHONE.LOG"))
        check("You are not welcome here." in run.text(), "message file not shown")


def test_account_holder_is_shown_and_let_on():
    with Installation() as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        inst.write("USERS/USERS.BBS", users_bbs([
            (b"MARY SMITH", b"MARY SMITH", b"613-555-0000", b"12-01-26", b"09:15"),
            (b"JOHN DOE", b"JD", b"613-555-0123", b"12-20-26", b"21:40"),
        ]))
        run = Run(inst)
        code = enter_at_prompt(run)
        check(code == 0, "exit code %r" % code)
        screen = run.text()
        for text in ("USER NAME", "JOHN DOE", "ALIAS", "JD", "LAST CALL", "12-20-26 at 21:40"):
            check(text in screen, "%r not shown" % text)
        check(inst.read("BBS.LOG") == b"\r\n12/22 10:30 613-555-0123 JOHN DOE  JOHN DOE (JD)",
              "BBS log %r" % inst.read("BBS.LOG"))


def test_new_caller_found_among_former_users_on_drive_c():
    with Installation() as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        os.makedirs(inst.path("drive_c/ra"))
        os.symlink(inst.path("drive_c"), inst.path("dosdevices/c:"))
        inst.write("drive_c/ra/dbase.old",
                   former_user_line(b"OLD TIMER", b"OT", b"613-555-9999", b"1995-03-01") +
                   former_user_line(b"JOHNNY DOE", b"JOHNNY", b"613-555-0123", b"1996-07-04"))
        run = Run(inst)
        code = enter_at_prompt(run)
        check(code == 0, "exit code %r" % code)
        check(inst.read("BBS.LOG") ==
              b"\r\n12/22 10:30 613-555-0123 JOHN DOE  *NEW* OLD:JOHNNY DOE",
              "BBS log %r" % inst.read("BBS.LOG"))
        check("(NO USER ACCOUNT FOUND!)" in run.text(), "former account not shown")


if __name__ == "__main__":
    main([test_locked_number_is_refused, test_account_holder_is_shown_and_let_on,
          test_new_caller_found_among_former_users_on_drive_c])
