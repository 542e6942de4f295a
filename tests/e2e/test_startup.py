#!/usr/bin/env python3
"""Start-up of the built program: the usage line, a missing configuration,
the title and banner at a LOCAL console, and the banner on COM1."""

import os

from harness import Caller, Installation, REPORT, Run, check, main

TITLE = "        RINGSENTINEL V2.52 Linux edition, for BBS sysops everywhere!".encode()


def test_usage_line_and_exit_3():
    with Installation() as inst:
        run = Run(inst, args=["whatever"])
        code = run.wait(10)
        check(code == 3, "exit code %r" % code)
        check(TITLE in run.screen, "no title: %r" % run.screen)
        check(b'Type "RINGSEC SETUP" to set-up configuration' in run.screen, "no usage line")
        check(sorted(os.listdir(inst.dir)) == ["RINGSEC.CFG", "dosdevices"], "a file was touched")


def test_missing_configuration():
    with Installation(no_config=True) as inst:
        run = Run(inst)
        code = run.wait(10)
        check(code == 1, "exit code %r" % code)
        # Code page 437 FEh is drawn as U+25A0 on the console.
        check("\u25a0 ERROR:Could not find configuration file RINGSEC.CFG!".encode() in run.screen,
              "no message: %r" % run.screen)
        check(sorted(os.listdir(inst.dir)) == ["dosdevices"], "a file was created")


def test_local_title_and_banner_on_the_console():
    with Installation() as inst:
        inst.write("PHONE.LOG", b"TIME ERROR REPORT\r\n")  # refused at once by the template
        run = Run(inst)
        code = run.wait(20)
        check(code == 1, "exit code %r" % code)
        screen = run.screen.decode("utf-8", "replace")
        check("RINGSENTINEL V2.52" in screen, "no title")
        check("\u2552" not in screen and "\u250c" in screen, "no banner frame: %r" % screen[-800:])
        check("Caller-ID Security Program for CID Modems" in screen, "no banner text")
        check(inst.read("PHONE.LOG") == b"TIME ERROR REPORT\xdbTIME ERROR:TIME ERROR REPORT\r\n",
              "phone log: %r" % inst.read("PHONE.LOG"))


def test_banner_reaches_com1_as_code_page_437_with_cr_lf():
    with Installation(modem_port=1) as inst:
        inst.write("PHONE.LOG", b"TIME ERROR REPORT\r\n")
        caller = Caller(inst)
        try:
            run = Run(inst)
            code = run.wait(30, caller=caller)
            check(code == 1, "exit code %r" % code)
            got = caller.received
            check(got.startswith(b"\x1b[6n\r    \r"), "no probe first: %r" % got[:20])
            top = b" \xda" + b"\xc4" * 20 + b"\xcd" * 36 + b"\xc4" * 20 + b"\xbf\r\n"
            check(top in got, "no top edge in %r" % got[:200])
            check(b" \xc0" + b"\xc4" * 76 + b"\xd9\r\n" in got, "no bottom edge")
            check(b"\x1b[" not in got[10:], "escape sequences sent to a silent terminal")
        finally:
            caller.close()


if __name__ == "__main__":
    main([test_usage_line_and_exit_3, test_missing_configuration,
          test_local_title_and_banner_on_the_console,
          test_banner_reaches_com1_as_code_page_437_with_cr_lf])
