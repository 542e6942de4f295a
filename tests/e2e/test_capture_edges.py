#!/usr/bin/env python3
"""The real ringsec-capture at the edges of what it is handed: a phone log
whose end-of-file mark is not its last byte (the report goes where ringsec
reads, and ringsec screens it)."""

import os
import subprocess

from harness import Installation, Run, check, main, program

CAPTURE = os.environ.get("RINGSEC_CAPTURE_BIN") or program("ringsec-capture")
FIELDS_REPORT = b"TIME: 12-22 10:30\xffCALLER NAME: JOHN DOE\xff5550123"
ANNOTATION = b"\xdb613-555-0123 JOHN DOE  *NEW*\r\n"
DONE = b"OLD\xdb *NEW*\r\n"


def capture(inst, args, date="1222", time_of_day="1030", **run):
    env = dict(os.environ)
    env.pop("CALL_DATE", None)
    env.pop("CALL_TIME", None)
    if date is not None:
        env["CALL_DATE"] = date
    if time_of_day is not None:
        env["CALL_TIME"] = time_of_day
    run.setdefault("stdin", subprocess.DEVNULL)
    out = subprocess.run([CAPTURE, "--dir", inst.dir] + args, env=env, capture_output=True,
                         timeout=60, **run)
    check(out.returncode == 0, "capture exit code %r" % out.returncode)
    return out.stderr.decode(errors="replace")


# Phone logs whose first Ctrl-Z in ringsec's window of 256 bytes is not the
# last byte: text after it, and an earlier mark that the report's line
# brings into the window once it stands in place of a long tail.
ODD_ENDS = [
    ("text after the mark", DONE + b"\x1aLEFT BEHIND\r\n", DONE),
    ("an earlier mark comes into the window",
     DONE + b"\x1a" + b"a" * 100 + b"\r\n\x1a" + b"b" * 200, DONE),
]


def test_report_goes_where_ringsec_reads():
    for name, before, kept in ODD_ENDS:
        with Installation() as inst:
            inst.write("BBS.LOG", b"")
            inst.write("PHONE.LOG", before)
            said = capture(inst, ["ttyS0", "5550123", "JOHN DOE", "2", ""])
            check(said == "", "%s: capture said %r" % (name, said))
            run = Run(inst)
            code = run.wait(40, until=lambda r: b"Hit the" in r.screen,
                            then=lambda r: r.type(b"\r"))
            run.close()
            check(code == 0, "%s: exit code %r; screen %r" % (name, code, run.text()[-400:]))
            check("JOHN DOE" in run.text(), "%s: screen %r" % (name, run.text()[-400:]))
            log = inst.read("PHONE.LOG")
            check(log == kept + FIELDS_REPORT + ANNOTATION, "%s: phone log %r" % (name, log))


if __name__ == "__main__":
    main([test_report_goes_where_ringsec_reads])
