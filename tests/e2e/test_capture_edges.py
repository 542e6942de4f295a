#!/usr/bin/env python3
"""The real ringsec-capture at the edges of what it is handed: a phone log
whose end-of-file mark is not its last byte (the report goes where ringsec
reads, and ringsec screens it), a sender that trickles the caller-ID
message (its fields come, its end never does), a long run of RINGs before
it, and CALL_DATE or CALL_TIME values that are no moment of a calendar."""

import os
import subprocess
import threading
import time

from harness import Installation, Run, check, main, program

CAPTURE = os.environ.get("RINGSEC_CAPTURE_BIN") or program("ringsec-capture")
MESSAGE = b"TIME: 12-22 10:30\r\nCALLER NAME: JOHN DOE\r\nCALLER NUMBER: 5550123\r\n"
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


def test_trickling_sender_holds_the_capture_ten_seconds_at_most():
    with Installation() as inst:
        inst.write("PHONE.LOG", b"")
        process = subprocess.Popen([CAPTURE, "--dir", inst.dir, "--lines"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        started = time.monotonic()

        def trickle():
            # The message, then a CR every 0.2 s and never its end, for 20 s.
            try:
                process.stdin.write(MESSAGE[:-2])
                process.stdin.flush()
                while time.monotonic() - started < 20 and process.poll() is None:
                    process.stdin.write(b"\r")
                    process.stdin.flush()
                    time.sleep(0.2)
                process.stdin.close()
            except (BrokenPipeError, ValueError):
                pass

        sender = threading.Thread(target=trickle)
        sender.start()
        try:
            said = process.stderr.read().decode(errors="replace")
            process.wait(timeout=30)
            took = time.monotonic() - started
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            sender.join()
        check(took < 11.5, "the capture took %.1f s" % took)
        check(took > 9.5, "the capture gave up after %.1f s" % took)
        check("did not end within 10 seconds" in said, "capture said %r" % said)
        check(inst.read("PHONE.LOG") == FIELDS_REPORT + b"\r\n",
              "phone log %r" % inst.read("PHONE.LOG"))


def test_a_long_run_of_rings_still_gives_the_message():
    with Installation() as inst:
        inst.write("PHONE.LOG", b"")
        flood = b"RING\r\n" * 1000
        said = capture(inst, ["--lines"], input=flood + MESSAGE + b"\r\nRING\r\n", stdin=None)
        check(said == "", "capture said %r" % said)
        check(inst.read("PHONE.LOG") == FIELDS_REPORT + b"\r\n",
              "phone log %r" % inst.read("PHONE.LOG"))


def clock_stamps():
    """The stamp the capture takes from this machine's clock, now."""
    return time.strftime("TIME: %m-%d %H:%M", time.localtime()).encode()


def test_bad_call_date_or_time_gives_the_clocks():
    for date, time_of_day, named in [("0000", "1030", "CALL_DATE"), ("9999", "1030", "CALL_DATE"),
                                     ("1332", "1030", "CALL_DATE"), ("0230", "1030", "CALL_DATE"),
                                     ("12x2", "1030", "CALL_DATE"), ("122", "1030", "CALL_DATE"),
                                     ("1222", "2460", "CALL_TIME"), ("1222", "9999", "CALL_TIME")]:
        case = "CALL_DATE=%s CALL_TIME=%s" % (date, time_of_day)
        with Installation() as inst:
            inst.write("PHONE.LOG", b"")
            before = clock_stamps()
            said = capture(inst, ["ttyS0", "5550123", "", "2", ""], date, time_of_day)
            after = clock_stamps()
            line = inst.read("PHONE.LOG")
            check(line in (before + b"\xff5550123\r\n", after + b"\xff5550123\r\n"),
                  "%s: phone log %r, clock %r" % (case, line, before))
            check('%s "' % named in said and "the clock's date and time are used" in said,
                  "%s: capture said %r" % (case, said))


if __name__ == "__main__":
    main([test_report_goes_where_ringsec_reads,
          test_trickling_sender_holds_the_capture_ten_seconds_at_most,
          test_a_long_run_of_rings_still_gives_the_message,
          test_bad_call_date_or_time_gives_the_clocks])
