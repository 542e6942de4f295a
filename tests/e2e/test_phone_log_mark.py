#!/usr/bin/env python3
"""A phone log whose report an end-of-file mark (Ctrl-Z) follows, as many
capture programs and copy /b leave it: the call annotates the report on its
own line, over its line end and the mark, and the next call without a new
report stops with "Last Caller info not saved in logs!"."""

from harness import Installation, REPORT, Run, check, main

ANNOTATED = b"earlier\r\n" + REPORT + b"\xdb613-555-0123 JOHN DOE  *NEW*\r\n"


def two_calls(ending):
    with Installation() as inst:
        inst.write("BBS.LOG", b"")
        inst.write("PHONE.LOG", b"earlier\r\n" + REPORT + ending)

        run = Run(inst)
        code = run.wait(40, until=lambda r: b"Hit the" in r.screen, then=lambda r: r.type(b"\r"))
        run.close()
        check(code == 0, "first call: exit code %r; screen %r" % (code, run.screen[-300:]))
        check(inst.read("PHONE.LOG") == ANNOTATED,
              "after the first call: %r" % inst.read("PHONE.LOG"))

        run = Run(inst)
        code = run.wait(20)
        run.close()
        check(code == 1, "second call: exit code %r" % code)
        check("Last Caller info not saved in logs!" in run.text(),
              "second call screen: %r" % run.screen[-300:])
        check(inst.read("PHONE.LOG") == ANNOTATED,
              "after the second call: %r" % inst.read("PHONE.LOG"))


def test_report_crlf_then_mark():
    two_calls(b"\r\n\x1a")


def test_report_then_mark():
    two_calls(b"\x1a")


def test_report_lf_then_mark():
    two_calls(b"\n\x1a")


if __name__ == "__main__":
    main([test_report_crlf_then_mark, test_report_then_mark, test_report_lf_then_mark])
