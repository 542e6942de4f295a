#!/usr/bin/env python3
"""The README's answering script, run as mgetty runs it: as the user bbs, a
session leader whose controlling terminal, standard input, output and error
are the caller's line, a pseudo-terminal in cooked mode (line editing, echo,
and the signal characters on, as mgetty hands it over).

- A caller who sends Ctrl-C, Ctrl-\\ and Ctrl-Z without end, from the moment
  the script has started: every call ends with its records, let on or
  refused, and no process is stopped or killed.
- A ringsec that is missing, cannot run, exits with a usage error or is
  ended by a signal: the call ends, the caller sees nothing, and the system
  log says which it was.

In a mount namespace of the test's own (the user bbs in its /etc/passwd, a
system log of its own at /dev/log), with the fast-wait ringsec. Run as root;
otherwise skipped."""

import os
import re
import sys
import time

import guide
import harness
import private_mounts
from answer_line import Line, ignores_int, session_states
from harness import check

FAST_BIN = os.environ.get("RINGSEC_FAST_BIN") or harness.program("ringsec_fastwait")
GUIDE_SCRIPT = "/srv/bbs/node1/answer.sh"
FLOOD = b"\x03\x1c\x1a" * 16


class Flooder:
    """A caller who sends Ctrl-C, Ctrl-\\ and Ctrl-Z without end once the
    script has started (at the latest 0.2 s after; the script's first line
    makes the shell ignore them, which is when it has started), and, with
    `enter`, ENTER once the countdown shows."""

    def __init__(self, pid, enter):
        self.pid = pid
        self.enter = enter
        self.began = time.monotonic()
        self.flooding = False
        self.pressed = False

    def __call__(self, line):
        if not self.flooding:
            self.flooding = ignores_int(self.pid) or time.monotonic() - self.began > 0.2
        if self.flooding:
            line.send(FLOOD)
        if self.enter and not self.pressed and b"Hit the" in line.received:
            line.send(b"\r")
            self.pressed = True


def node_with_script():
    """The README's installation with its answering script, which runs the
    installation's copy of the fast-wait build in place of /usr/bin/ringsec."""
    node = guide.Node()
    node.copy_program(FAST_BIN, "ringsec")
    with open(node.path("answer.sh"), "w") as f:
        f.write(node.guide_text(GUIDE_SCRIPT))
    os.chmod(node.path("answer.sh"), 0o755)
    node.hand_to_bbs()
    return node


def bind_accounts(folder, node):
    with open(os.path.join(node.top, "passwd")) as p, open(os.path.join(node.top, "group")) as g:
        private_mounts.bind_user_database(folder, p.read(), g.read())


def floods(folder):
    node = node_with_script()
    try:
        bind_accounts(folder, node)
        for run, enter in enumerate((False, True) * 3):
            report = b"DATE = 1222\xffTIME = 10%02d\xffNAME = FLOOD\xff6135550123" % run
            phone, bbs = node.read("PHONE.LOG") + report + b"\r\n", node.read("BBS.LOG")
            node.write("PHONE.LOG", phone)
            if os.path.exists(node.path("BBS.RAN")):
                os.unlink(node.path("BBS.RAN"))
            line = Line(node.path("answer.sh"), node.uid)
            try:
                code = line.run(Flooder(line.pid, enter))
            finally:
                line.close()
            what = "call %d (%s)" % (run, "ENTER" if enter else "no ENTER")
            check(code == 0, "%s: the script ended with %d; the line showed %r"
                  % (what, code, line.received[-300:]))
            check(not line.stopped, "%s: processes were stopped: %r" % (what, line.stopped))
            left = session_states(line.pid)
            check(not left, "%s: processes left behind: %r" % (what, left))
            summary = b"613-555-0123 FLOOD  *NEW*" + (b"" if enter else b" *NO ENTER*")
            now = node.read("PHONE.LOG")
            check(now == phone[:-2] + b"\xdb" + summary + b"\r\n",
                  "%s: phone log %r" % (what, now[len(phone) - 2 - len(report):]))
            check(node.read("BBS.LOG") == bbs + b"\r\n12/22 10:%02d " % run + summary,
                  "%s: BBS log %r" % (what, node.read("BBS.LOG")[len(bbs):]))
            check(os.path.exists(node.path("BBS.RAN")) == enter and
                  (b"BBS HERE" in line.received) == enter,
                  "%s: the BBS %s" % (what, "did not run" if enter else "ran"))
    finally:
        node.close()


def test_a_caller_who_sends_signal_keys_cannot_end_the_call():
    private_mounts.run_inside(__file__, floods)


# What stands in the place of /usr/bin/ringsec, and what the system log then
# says the call ended on.
STAND_INS = [
    ("usage", "#!/bin/sh\nexit 3\n", 0o755,
     rb"answer\.sh: ringsec exited with 3 \(usage error\); call ended"),
    ("missing", None, None,
     rb"answer\.sh: \S+ is missing or cannot run \(exit 127\); call ended"),
    ("not a program", "#!/bin/sh\nexit 0\n", 0o644,
     rb"answer\.sh: \S+ is missing or cannot run \(exit 126\); call ended"),
    ("a signal", "#!/bin/sh\nkill -TERM $$\n", 0o755,
     rb"answer\.sh: ringsec ended with exit 143; call ended"),
]


def stand_ins(folder):
    log = private_mounts.SystemLog(folder)
    for name, text, mode, message in STAND_INS:
        node = node_with_script()
        try:
            stand_in = os.path.join(node.top, "bin", "ringsec-" + name.replace(" ", "-"))
            with open(node.path("answer.sh")) as f:
                script = f.read().replace(node.ringsec, stand_in)
            with open(node.path("answer.sh"), "w") as f:
                f.write(script)
            if text is not None:
                with open(stand_in, "w") as f:
                    f.write(text)
                os.chmod(stand_in, mode)
            bind_accounts(folder, node)
            line = Line(node.path("answer.sh"), node.uid)
            try:
                code = line.run(lambda line: None)
            finally:
                line.close()
            check(code == 0, "%s: the script ended with %d" % (name, code))
            check(line.received == b"", "%s: the caller saw %r" % (name, line.received))
            texts = log.texts()
            check(any(re.fullmatch(message, t) for t in texts),
                  "%s: the system log has %r" % (name, texts))
            log.messages.clear()
        finally:
            node.close()


def test_a_ringsec_that_cannot_run_is_logged_as_such():
    private_mounts.run_inside(__file__, stand_ins)


private_mounts.serve_inside([floods, stand_ins])

if __name__ == "__main__":
    if os.geteuid() != 0:
        print("skipped: the script runs as the user bbs of a passwd of the test's own (root)")
        sys.exit(0)
    check(os.path.exists(FAST_BIN), "no fast-wait build at %s" % FAST_BIN)
    harness.main([test_a_caller_who_sends_signal_keys_cannot_end_the_call,
                  test_a_ringsec_that_cannot_run_is_logged_as_such])
