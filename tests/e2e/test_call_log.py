#!/usr/bin/env python3
"""ringsec-log on the logs of real calls: every outcome, each call's
report appended by ringsec-capture (or, for the faults of a report, by the
capture stand-in) and screened by ringsec (the fast build) with a caller
on COM1, in a BBS log of type 0 and of type 1, read back line for line;
then the tally and the days of a generated year that crosses New Year,
against what the log holds."""

import datetime
import os

from capture import append_report
from harness import Installation, check, former_user_line, main, users_bbs
from sysop_tools import call, capture, ringsec_log, set_written

TEXT_FILES = {"TEXT/CALLBAD.CID": b"You are not welcome here.\r\n",
              "TEXT/CALLWRN.CID": b"Be nice.\r\n"}


def installation(bbs_type):
    inst = Installation(modem_port=1, bbs_type=bbs_type)
    inst.write("RINGSEC.DAT", b"BAD  613-555-0199 the prankster\r\nWRN !613-555-0177\r\n")
    for name, data in TEXT_FILES.items():
        inst.write(name, data)
    inst.write("PHONE.LOG", b"")
    inst.write("USERS/USERS.BBS", users_bbs([
        (b"JOHN DOE", b"JD", b"613-555-0123", b"12-01-26", b"20:15")]))
    os.makedirs(inst.path("drive_c/RA"))
    inst.write("drive_c/RA/DBASE.OLD",
               former_user_line(b"SAM SILENT", b"SAMMY", b"613-555-0124", b"03-04-25"))
    os.symlink(inst.path("drive_c"), inst.path("dosdevices/c:"))
    return inst


# Each call: how its report comes, what the caller does, the exit code, and
# the line ringsec-log shows for it.
def calls_of_every_outcome(inst, bbs_type):
    def number_call(number, name, hhmm, action, code):
        check(capture(inst, number, name, hhmm) == 0, "capture refused %s" % number)
        got, _ = call(inst, action)
        check(got == code, "%s at %s: exit %r" % (name, hhmm, got))

    def faulty_report(report, code):
        append_report(inst.path("PHONE.LOG"), report)
        got, _ = call(inst, "silent")
        check(got == code, "%r: exit %r" % (report, got))

    number_call("6135550123", "JOHN DOE", "1000", "enter", 0)
    number_call("6135550124", "SAM SILENT", "1001", "silent", 1)
    number_call("6135550199", "PRANKSTER", "1002", "silent", 1)
    number_call("6135550177", "WARY WILL", "1003", "enter", 0)
    number_call("P", "", "1004", "silent", 1)
    # A telnet caller: the address comes as the name, no number.
    check(capture(inst, "none", "192.0.2.7", "1005", tty="telnet") == 0, "telnet capture")
    got, _ = call(inst, "enter")
    check(got == 0, "telnet call: exit %r" % got)
    number_call("16135550150", "LONG LARRY", "1006", "enter", 0)
    number_call("6135550125", "LOST LOU", "1007", "hang up", 1)
    number_call("6135550126", "TERRY TERM", "1008", "terminate", 1)
    # Turned away before the phone is answered: ringsec never runs.
    check(capture(inst, "6135550199", "PRANKSTER", "1009", refuse="locked") == 1, "not refused")
    faulty_report(b"TIME: 12-22 10:10\xffCALLER NUMBER: 12", 1)
    faulty_report(b"TIME: 1/05 10:30", 1)
    # A list that is there but cannot be read turns the call away.
    os.unlink(inst.path("RINGSEC.DAT"))
    os.mkfifo(inst.path("RINGSEC.DAT"))
    number_call("6135550127", "FIFI", "1011", "silent", 1)
    os.unlink(inst.path("RINGSEC.DAT"))
    if bbs_type == 0:
        # A user record whose phone field's length byte is past its limit.
        users = bytearray(inst.read("USERS/USERS.BBS"))
        users[387] = 40
        inst.write("USERS/USERS.BBS", bytes(users))
        number_call("6135550128", "URSULA", "1012", "silent", 1)


EXPECTED = [
    "2026-12-22 10:00  613-555-0123  JOHN DOE          let on: account JOHN DOE (JD)",
    "2026-12-22 10:01  613-555-0124  SAM SILENT        no ENTER: new caller, former user SAM SILENT",
    "2026-12-22 10:02  613-555-0199  PRANKSTER         locked \"BAD\"",
    "2026-12-22 10:03  613-555-0177  WARY WILL         let on: warned \"WRN\", new caller",
    "2026-12-22 10:04  -                               blocked",
    "2026-12-22 10:05  -             192.0.2.7         let on: out of area",
    "2026-12-22 10:06  613-555-0150  LONG LARRY        let on: long distance, new caller",
    "2026-12-22 10:07  613-555-0125  LOST LOU          lost carrier: new caller",
    "2026-12-22 10:08  613-555-0126  TERRY TERM        terminated: new caller",
    "2026-12-22 10:09  613-555-0199  PRANKSTER         not answered: locked \"BAD\"",
    "2026-12-22 10:10  613-???-??12                    number error (report \"TIME: 12-22 "
    "10:10\u00a0CALLER NUMBER: 12\")",
    "????-??-?? ??:??  -                               time error (report \"TIME: 1/05 10:30\")",
    "2026-12-22 10:11  613-555-0127  FIFI              RINGSEC.DAT unreadable",
]
NO_ACCOUNT = "2026-12-22 10:00  613-555-0123  JOHN DOE          let on: new caller"
USER_FILE_PROBLEM = ("2026-12-22 10:12  613-555-0128  URSULA            user-file problem "
                     "(RECORD# 0  REPORT#40/15)")


def test_every_outcome_in_both_log_types():
    for bbs_type in (0, 1):
        with installation(bbs_type) as inst:
            calls_of_every_outcome(inst, bbs_type)
            bbs = inst.read("BBS.LOG")
            # Type 0 closes each record with the next one's line end, the
            # others end it and leave an empty line between two.
            check(bbs.startswith(b"\r\n12/22 10:00 ") and bbs.endswith(b"\r\n") == (bbs_type != 0),
                  "type %d BBS log %r" % (bbs_type, bbs[-80:]))
            for log in ("BBS.LOG", "PHONE.LOG"):
                set_written(inst.path(log), 2026, 12, 23)
            code, out, err = ringsec_log(inst)
            # The user file of type 1 is another BBS's, which this one has not.
            want = EXPECTED + [USER_FILE_PROBLEM] if bbs_type == 0 else \
                [NO_ACCOUNT] + EXPECTED[1:]
            check(code == 0 and err == "", "type %d: exit %r, %r" % (bbs_type, code, err))
            got = out.splitlines()
            for n, (line, expected) in enumerate(zip(got, want)):
                check(line == expected, "type %d line %d:\n  %r\nnot\n  %r" % (bbs_type, n, line,
                                                                              expected))
            check(len(got) == len(want), "type %d: %d lines, not %d" % (bbs_type, len(got),
                                                                       len(want)))
            # The filters, on the same calls.
            code, out, _ = ringsec_log(inst, "--number", "613-555-019?", "--outcome", "locked")
            check(out.splitlines() == [EXPECTED[2], EXPECTED[9]], "filtered: %r" % out)
            code, out, _ = ringsec_log(inst, "--outcome", "out-of-area,blocked")
            check(out.splitlines() == [EXPECTED[4], EXPECTED[5]], "out of area: %r" % out)


# --- a generated year

def generated_year(today):
    """400 days of calls up to `today`, New Year among them: (date, number,
    summary's tail, let on)."""
    calls = []
    numbers = ["416-555-6666", "613-555-0123", "613-555-0124"]
    first = today - datetime.timedelta(days=399)
    for n in range(400):
        day = first + datetime.timedelta(days=n)
        for k in range(n % 3 + 1):
            number = numbers[(n + k) % 3]
            if number == "416-555-6666":
                tail, let_on = ' KOOK  *LOCK* "BAD"', False
            elif k == 1:
                tail, let_on = " SAM  *NEW* *NO ENTER*", False
            else:
                tail, let_on = " JOHN  JOHN DOE (JD)", True
            calls.append((day.replace(hour=8 + k, minute=k), number, tail, let_on))
    return calls


def test_tally_and_days_over_a_year_across_new_year():
    today = datetime.datetime.now().replace(second=0, microsecond=0)
    calls = generated_year(today)
    with Installation() as inst:
        inst.write("BBS.LOG", b"".join(
            b"\r\n%s %s%s" % (d.strftime("%m/%d %H:%M").encode(), n.encode(), t.encode())
            for d, n, t, _ in calls) + b"\r\n\r\n")
        os.utime(inst.path("BBS.LOG"), None)
        check(any(d.month == 1 and d.day == 1 for d, _, _, _ in calls), "no New Year in the log")

        code, out, err = ringsec_log(inst, "--tally")
        check(code == 0 and err == "", "tally: %r %r" % (code, err))
        rows = {}
        for d, n, t, let_on in calls:
            row = rows.setdefault(n, {"calls": 0, "let on": 0, "first": d, "last": d})
            row["calls"] += 1
            row["let on"] += let_on
            row["last"] = d
        got = [line.split() for line in out.splitlines()]
        order = sorted(rows, key=lambda n: (-rows[n]["calls"], rows[n]["let on"] - rows[n]["calls"],
                                            n))
        check([g[0] for g in got] == order, "tally order %r, not %r" % ([g[0] for g in got], order))
        for g in got:
            row = rows[g[0]]
            refused = row["calls"] - row["let on"]
            reason = "locked=%d" % refused if g[0] == "416-555-6666" else "no-enter=%d" % refused
            want = [g[0], str(row["calls"]), str(row["let on"]), str(refused), "0",
                    row["first"].strftime("%Y-%m-%d"), row["first"].strftime("%H:%M"),
                    row["last"].strftime("%Y-%m-%d"), row["last"].strftime("%H:%M")] + \
                ([reason] if refused else [])
            check(g == want, "tally row %r, not %r" % (g, want))

        for days in (10, 400):
            code, out, err = ringsec_log(inst, "--days", str(days))
            check(code == 0 and err == "", "days: %r %r" % (code, err))
            lines = out.splitlines()
            check(len(lines) == days, "%d lines for %d days" % (len(lines), days))
            for back, line in enumerate(reversed(lines)):
                day = today.date() - datetime.timedelta(days=back)
                of_day = [c for c in calls if c[0].date() == day]
                let_on = sum(1 for c in of_day if c[3])
                refused = len(of_day) - let_on
                want = "%s %s  %6d %7d  %s" % (day.isoformat(), day.strftime("%a"), let_on, refused,
                                               "#" * let_on + "x" * refused)
                check(line == want.rstrip(), "%s:\n  %r\nnot\n  %r" % (day, line, want))
        # The calls of New Year's Eve and Day, each of its own year.
        new_year = datetime.date(today.year, 1, 1)
        eve = new_year - datetime.timedelta(days=1)
        code, out, _ = ringsec_log(inst, "--since", eve.isoformat(), "--until", new_year.isoformat())
        want = [c[0].strftime("%Y-%m-%d %H:%M") for c in calls if c[0].date() in (eve, new_year)]
        check(want and [line[:16] for line in out.splitlines()] == want,
              "around New Year: %r, not %r" % (out, want))

if __name__ == "__main__":
    main([test_every_outcome_in_both_log_types, test_tally_and_days_over_a_year_across_new_year])
