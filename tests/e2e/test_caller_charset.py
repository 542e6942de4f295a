#!/usr/bin/env python3
"""A node whose callers' terminals speak UTF-8: with
RINGSEC_CALLER_CHARSET=UTF-8 in ringsec's environment (the node's
answering script sets it), every byte from 80h up reaches the caller on
COM1 as the UTF-8 form of its code page 437 character (the banner's frame,
a message file's accented letters and shades), every other byte, escape
sequences included, as it is; the local copy on standard output stays code
page 437. Without it, or with another value, the line gets code page 437,
as BBS terminals expect. The fast-wait build (RINGSEC_FAST_BIN) keeps the
calls short."""

import os

from harness import Caller, Installation, REPORT, Run, check, main, program

FAST_BIN = os.environ.get("RINGSEC_FAST_BIN") or program("ringsec_fastwait")
SUMMARY = b'12/22 10:30 613-555-0123 JOHN DOE  *WARN* "ART" *NEW* *NO ENTER*'
# A sysop's message file in code page 437: accents, shades, a frame.
MESSAGE = b"Caf\x82 \xb0\xb1\xb2 \xc9\xcd\xbb\r\n"


def call(charset):
    """One call, its caller silent to the end of the countdown; what the
    caller received after the probe, and the local copy on standard
    output."""
    with Installation(modem_port=1) as inst:
        inst.write("BBS.LOG", b"")
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        inst.write("RINGSEC.DAT", b"ART !613-555-0123\r\n")
        inst.write("TEXT/CALLART.CID", MESSAGE)
        caller = Caller(inst)
        local = inst.dir + ".stdout"

        def environment():
            os.environ.pop("RINGSEC_CALLER_CHARSET", None)
            if charset is not None:
                os.environ["RINGSEC_CALLER_CHARSET"] = charset

        try:
            run = Run(inst, binary=FAST_BIN, stdout_file=local, before_exec=environment)
            code = run.wait(30, caller=caller)
            check(code == 1, "exit code %r" % code)
            check(inst.read("BBS.LOG") == b"\r\n" + SUMMARY, "BBS log %r" % inst.read("BBS.LOG"))
            with open(local, "rb") as f:
                copy = f.read()
            return caller.received[10:], copy
        finally:
            caller.close()
            if os.path.exists(local):
                os.unlink(local)


def test_a_utf8_node_sends_code_page_437_as_utf8():
    for charset, utf8 in (("UTF-8", True), ("utf-8", True), (None, False), ("CP437", False)):
        line, copy = call(charset)
        what = "RINGSEC_CALLER_CHARSET=%s" % charset
        # The local copy is what was sent, in code page 437, with bare line feeds.
        check(b"\xc9\xcd\xbb" in copy and b"\xda\xc4" in copy, "%s: local copy %r" % (what, copy[:80]))
        cp437_line = copy.replace(b"\n", b"\r\n")
        wanted = cp437_line.decode("cp437").encode("utf-8") if utf8 else cp437_line
        check(line == wanted and len(line) > 500,
              "%s: the line got %r" % (what, line[:160]))
        if utf8:
            check("Caf\u00e9 \u2591\u2592\u2593 \u2554\u2550\u2557".encode() in line,
                  "%s: no message file in UTF-8: %r" % (what, line[-400:]))
            check("\u250c\u2500\u2500".encode() in line, "%s: no frame in UTF-8" % what)
        else:
            check(MESSAGE.replace(b"\r\n", b"") in line, "%s: no message file in code page 437"
                  % what)


if __name__ == "__main__":
    main([test_a_utf8_node_sends_code_page_437_as_utf8])
