#!/usr/bin/env python3
"""COM1 over a pseudo-terminal pair: the caller presses ENTER, or stays
silent and is hung up on; a blocked number is refused."""

import time

from harness import Caller, Installation, REPORT, Run, check, main


def com_call(report, reply=None):
    """Runs one call; `reply` is sent once the prompt has reached the caller."""
    inst = Installation(modem_port=1)
    inst.write("BBS.LOG", b"")
    inst.write("PHONE.LOG", report + b"\r\n")
    caller = Caller(inst)
    run = Run(inst)
    marks = {}

    def prompt_seen(_):
        return b"Hit the [ENTER] key!" in caller.received

    def answer(_):
        if reply is not None:
            caller.send(reply)

    def refusal_seen(_):
        if b"Please call back" in caller.received and "refused" not in marks:
            marks["refused"] = time.monotonic()
        return False

    try:
        code = run.wait(60, caller=caller,
                        until=lambda r: refusal_seen(r) or prompt_seen(r), then=answer)
        marks["ended"] = time.monotonic()
        return inst, caller, code, marks
    finally:
        caller.close()


def test_caller_sends_enter():
    inst, caller, code, _ = com_call(REPORT, reply=b"\r")
    try:
        check(code == 0, "exit code %r" % code)
        check(inst.read("BBS.LOG") == b"\r\n12/22 10:30 613-555-0123 JOHN DOE ",
              "BBS log %r" % inst.read("BBS.LOG"))
        check(caller.received.endswith(b"\rThank you. Please Wait while Loading..."),
              "no thanks: %r" % caller.received[-60:])
    finally:
        inst.close()


def test_silent_caller_is_hung_up_on():
    inst, caller, code, marks = com_call(REPORT)
    try:
        check(code == 1, "exit code %r" % code)
        check(inst.read("BBS.LOG") == b"\r\n12/22 10:30 613-555-0123 JOHN DOE  *NO ENTER*",
              "BBS log %r" % inst.read("BBS.LOG"))
        check(b"02]:\b\b\b\b01]:\b\b\b\b" in caller.received, "the count did not reach 01")
        # 2 s before DTR drops, 0.5 s low, then the logs and one more second.
        elapsed = marks["ended"] - marks.get("refused", marks["ended"])
        check(elapsed >= 3.4, "ended %.2f s after the refusal" % elapsed)
    finally:
        inst.close()


def test_blocked_number_is_refused():
    inst, caller, code, _ = com_call(b"TIME: 12-22 10:30\xffNUMBER: PRIVACY")
    try:
        check(code == 1, "exit code %r" % code)
        check(inst.read("BBS.LOG") == b"\r\n12/22 10:30 *CALL-BLOCK*", "BBS log %r" % inst.read("BBS.LOG"))
        check(b"T E R M I N A T I N G   C A L L" in caller.received, "no terminating line")
    finally:
        inst.close()


if __name__ == "__main__":
    main([test_caller_sends_enter, test_silent_caller_is_hung_up_on,
          test_blocked_number_is_refused])
