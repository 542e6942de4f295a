#!/usr/bin/env python3
"""COM1 over a pseudo-terminal pair: the ANSI probe. A caller that hangs up
during it, one that answers it, one that stays silent."""

from harness import Caller, Installation, REPORT, Run, check, main


def call(answer=False, hang_up_at_probe=False, enter=True):
    inst = Installation(modem_port=1)
    inst.write("BBS.LOG", b"")
    inst.write("PHONE.LOG", REPORT + b"\r\n")
    caller = Caller(inst)
    run = Run(inst)
    state = {"answered": False}

    def probe_seen(_):
        return b"\x1b[6n" in caller.received and not state["answered"]

    def react(_):
        state["answered"] = True
        if hang_up_at_probe:
            caller.hang_up()
        elif answer:
            caller.send(b"\x1b[25;80R")

    try:
        code = run.wait(30, caller=caller, until=probe_seen, then=react)
        if enter and code is None:
            pass
        return inst, caller, run, code
    finally:
        caller.close()


def test_hang_up_during_the_probe():
    inst, caller, run, code = call(hang_up_at_probe=True)
    try:
        check(code == 1, "exit code %r" % code)
        check(inst.read("BBS.LOG") == b"\r\n *LOST CD*", "BBS log %r" % inst.read("BBS.LOG"))
        # No time stamp yet: the annotation is the whole summary.
        check(inst.read("PHONE.LOG") == REPORT + b"\xdb *LOST CD*\r\n",
              "phone log %r" % inst.read("PHONE.LOG"))
    finally:
        inst.close()


def test_an_answering_terminal_gets_colour():
    inst, caller, run, code = call(answer=True)
    try:
        check(code == 1, "exit code %r" % code)
        check(b"\x1b[0m\x1b[2J \x1b[0;35m\xda" in caller.received, "no colour banner")
        check(b"\x1b[1;5;31m20" in caller.received, "no coloured count")
    finally:
        inst.close()


def test_a_silent_terminal_gets_no_escape_sequence():
    inst, caller, run, code = call()
    try:
        check(code == 1, "exit code %r" % code)
        check(b"\x1b" not in caller.received[10:], "an escape sequence was sent")
        check(b"\xda" + b"\xc4" * 20 in caller.received, "no banner")
    finally:
        inst.close()


if __name__ == "__main__":
    main([test_hang_up_during_the_probe, test_an_answering_terminal_gets_colour,
          test_a_silent_terminal_gets_no_escape_sequence])
