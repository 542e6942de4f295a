#!/usr/bin/env python3
"""A whole LOCAL call at the console: the sysop presses ENTER during the
countdown and is let on; the summary reaches both logs."""

from harness import Installation, REPORT, Run, check, main


def test_enter_during_the_countdown_lets_the_caller_on():
    with Installation() as inst:
        inst.write("BBS.LOG", b"previous")
        inst.write("PHONE.LOG", b"earlier\r\n" + REPORT + b"\r\n")
        run = Run(inst)
        code = run.wait(40, until=lambda r: b"Hit the" in r.screen, then=lambda r: r.type(b"\r"))
        check(code == 0, "exit code %r; screen %r" % (code, run.screen[-300:]))
        summary = b"12/22 10:30 613-555-0123 JOHN DOE "
        check(inst.read("BBS.LOG").startswith(b"previous\r\n" + summary),
              "BBS log: %r" % inst.read("BBS.LOG"))
        check(inst.read("PHONE.LOG") == b"earlier\r\n" + REPORT + b"\xdb613-555-0123 JOHN DOE \r\n",
              "phone log: %r" % inst.read("PHONE.LOG"))
        screen = run.screen.decode("utf-8", "replace")
        check("CALLING FROM" in screen and "613-555-0123" in screen, "no caller number shown")
        check("Thank you. Please Wait while Loading..." in screen, "no thanks")


if __name__ == "__main__":
    main([test_enter_during_the_countdown_lets_the_caller_on])
