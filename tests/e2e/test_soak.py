#!/usr/bin/env python3
"""Many calls in a row on one installation, each preceded by a report that
the capture stand-in appends under its exclusive lock, with every outcome:
let on, no ENTER, locked, out of area, call block, lost carrier.

Afterwards every report line carries exactly one annotation, the BBS log
holds one record per call, and no byte of an earlier line has changed.

The calls run on a build whose waits are a hundredth of the real ones
(RINGSEC_FAST_BIN); the count is RINGSEC_SOAK_CALLS (default 60):

    RINGSEC_SOAK_CALLS=1000 RINGSEC_FAST_BIN=build/ringsec_fastwait python3 tests/e2e/test_soak.py
"""

import os

from capture import append_report
from harness import Caller, Installation, Run, check, main, program

FAST_BIN = os.environ.get("RINGSEC_FAST_BIN") or program("ringsec_fastwait")
CALLS = int(os.environ.get("RINGSEC_SOAK_CALLS", "60"))

OUTCOMES = [  # report, what the caller does, the token the summary ends with
    (b"TIME: 12-22 10:%02d\xffCALLER NAME: A\xffCALLER NUMBER: 5550123", "enter", b"A  *NEW*"),
    (b"TIME: 12-22 10:%02d\xffCALLER NAME: B\xffCALLER NUMBER: 5550124", "silent", b"*NO ENTER*"),
    (b"TIME: 12-22 10:%02d\xffCALLER NAME: C\xffCALLER NUMBER: 5556666", "silent",
     b'*LOCK* "KOOK" (File Not Found!)'),
    (b"TIME: 12-22 10:%02d\xffNUMBER: OUT-OF-AREA", "enter", b"OUT-OF-AREA! UNKNOWN"),
    (b"TIME: 12-22 10:%02d\xffNUMBER: PRIVACY", "silent", b"*CALL-BLOCK*"),
    (b"TIME: 12-22 10:%02d\xffCALLER NAME: F\xffCALLER NUMBER: 5550125", "hang up", b"*LOST CD*"),
]


def one_call(inst, index):
    report, action, ending = OUTCOMES[index % len(OUTCOMES)]
    append_report(inst.path("PHONE.LOG"), report % (index % 60))
    if os.path.lexists(inst.path("dosdevices/com1")):
        os.unlink(inst.path("dosdevices/com1"))
    caller = Caller(inst)
    try:
        run = Run(inst, binary=FAST_BIN)

        def react(_):
            if action == "enter":
                caller.send(b"\r")
            elif action == "hang up":
                caller.hang_up()

        code = run.wait(30, caller=caller, until=lambda r: b"Hit the" in caller.received,
                        then=react)
        run.close()
    finally:
        caller.close()
    expected = 0 if action == "enter" else 1
    check(code == expected, "call %d (%s): exit code %r" % (index, action, code))
    return ending


def test_calls_in_a_row():
    check(os.path.exists(FAST_BIN), "no fast-wait build at %s" % FAST_BIN)
    with Installation(modem_port=1) as inst:
        inst.write("RINGSEC.DAT", b"KOOK 613-555-6666\r\n")
        inst.write("BBS.LOG", b"")
        inst.write("PHONE.LOG", b"")
        endings = []
        before = b""
        for index in range(CALLS):
            endings.append(one_call(inst, index))
            log = inst.read("PHONE.LOG")
            check(log.startswith(before), "call %d changed an earlier line" % index)
            before = log
        lines = inst.read("PHONE.LOG").split(b"\r\n")
        check(lines[-1] == b"" and len(lines) == CALLS + 1, "%d phone-log lines" % (len(lines) - 1))
        for number, line in enumerate(lines[:-1]):
            check(line.count(b"\xdb") == 1, "line %d carries %d marks" % (number, line.count(b"\xdb")))
            check(line.endswith(endings[number]), "line %d: %r" % (number, line))
        records = inst.read("BBS.LOG").split(b"\r\n")
        check(records[0] == b"" and len(records) == CALLS + 1, "%d BBS-log records" % (len(records) - 1))
        for number, record in enumerate(records[1:]):
            check(record.endswith(endings[number]), "record %d: %r" % (number, record))
    print("%d calls" % CALLS)


if __name__ == "__main__":
    main([test_calls_in_a_row])
