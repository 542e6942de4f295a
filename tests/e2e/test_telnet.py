#!/usr/bin/env python3
"""The README's network line, run as written (telnet_node): steps 1 to 5
and the telnet node's block on a machine of the test's own, the bridge
(socat on 127.0.0.1) starting the README's gate for each connection, the
gate Debian's telnetd, telnetd the README's telnet script. The gate's limit
for reaching the screening is made 3 seconds.

- A real telnet client in tmux presses ENTER, later than the limit: it
  reaches the BBS, and the phone log's report has its address as the name.
  A connection meanwhile is told the node is busy and closed, and the
  system log says so.
- A silent client, and one that agrees to telnetd's first option and falls
  silent, are cut off at the limit (the system log says so), with nothing
  of theirs left running.
- A call whose report the capture cannot put in the phone log (held by
  another program past the capture's wait), after an earlier report that
  was never screened: the connection ends, and nothing is screened as that
  report.
- A caller who hangs up while the call goes on for a while (the capture,
  RINGSEC noticing the lost carrier): a connection meanwhile is told the
  node is busy, and one after the call has ended is served. A call that
  goes on longer holds the node for the gate's bound (made 3 s) after its
  connection has closed, no longer, and the system log says so.
- A caller who stops reading while a call sends more than the connection
  holds: once the call is over, the gate ends telnetd after its 5 seconds
  (the system log says so), and the node is free for the next caller.
- A client that sends Ctrl-C, Ctrl-\\ and Ctrl-Z from its first byte on,
  and never ENTER: its call is refused at the end of the countdown, with
  its records, and nothing of it stops.

Run as root; otherwise skipped."""

import contextlib
import os
import re
import shutil
import sys
import time

import harness
import private_mounts
from harness import check
from telnet_node import (BUSY, NODE, REPORT, TELNETD, RawClient, Telnet, TelnetNode, logged)

LIMIT = 3
HANGUP = 3  # made shorter than the gate's 30 s
LINGER = 5  # the gate's own
TELNET_SCRIPT = "/usr/local/sbin/ringsec-telnet-node3"
FLOOD = b"\x03\x1c\x1a" * 8


def let_on_with_a_busy_second(node):
    caller = Telnet(node.port)
    try:
        began = time.monotonic()
        check(caller.wait_for("Hit the", 20), "no countdown: %r\n%s"
              % (caller.screen(), node.bridge_errors()))
        check("BELL SECURITY/CALLER CODE" in caller.screen(), "no security code shown")

        second = RawClient(node.port)
        try:
            second.wait_closed(5)
            check(second.text() == BUSY, "the second connection got %r" % second.text())
        finally:
            second.close()
        check(logged(node, rb"node3: busy, turned away a connection from 127\.0\.0\.1"),
              "no busy line in the system log: %r" % node.log.texts(wait=0))
        # The gate alone holds the node's lock: nothing the call runs can
        # write to it or let it go.
        holders = lock_holders(node)
        check(len(holders) == 1 and "ringsec-telnet-gate" in next(iter(holders.values())),
              "the node's lock is held by %r" % holders)

        # A call in progress goes on past the gate's limit.
        time.sleep(max(0.0, LIMIT + 1 - (time.monotonic() - began)))
        caller.press("Enter")
        check(caller.wait_for("BBS HERE", 10), "BBS not reached: %r" % caller.screen())
        check(caller.wait_for("Connection closed by foreign host", 10),
              "the connection stayed open after the BBS: %r" % caller.screen())
    finally:
        caller.close()
    check(os.path.exists("/srv/bbs/node3/BBS.RAN"), "the BBS did not run")
    check(re.fullmatch(REPORT + rb"\xdbOUT-OF-AREA! UNKNOWN\r\n", node.phone_log()) is not None,
          "phone log %r" % node.phone_log())
    node.idle()


def lock_holders(node):
    """The connections' processes with the node's lock open: pid -> command
    line."""
    holders = {}
    for pid in node.processes():
        try:
            targets = [os.readlink("/proc/%d/fd/%s" % (pid, fd))
                       for fd in os.listdir("/proc/%d/fd" % pid)]
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                command_line = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if "/run/ringsec-node3.lock" in targets:
            holders[pid] = command_line
    return holders


def cut_off_at_the_limit(node):
    for what, client in (("silent", lambda: RawClient(node.port, silent=True)),
                         ("half-negotiating", lambda: RawClient(node.port, answer_first=True))):
        before = node.phone_log()
        node.log.messages.clear()
        c = client()
        try:
            seconds = c.wait_closed(LIMIT + 5)
        finally:
            c.close()
        check(LIMIT - 0.5 <= seconds <= LIMIT + 2, "%s: closed after %.1f s" % (what, seconds))
        check(logged(node, rb"node3: no telnet from 127\.0\.0\.1 within %d s, connection ended"
                     % LIMIT), "%s: nothing in the system log: %r" % (what, node.log.texts(wait=0)))
        node.idle()
        check(node.phone_log() == before, "%s: a report was captured" % what)


def a_report_not_captured_ends_the_call(node):
    earlier = b"DATE = 1222\xffTIME = 1030\xffNAME = 192.0.2.99\xffNMBR = O\r\n"
    with open(NODE + "/PHONE.LOG", "ab") as f:
        f.write(earlier)
    before, bbs_before = node.phone_log(), node.bbs_log()
    with harness.held_locked(NODE + "/PHONE.LOG"):
        c = RawClient(node.port)
        try:
            c.wait_closed(20, each=lambda client: client.send(b"\r"))
        finally:
            c.close()
    check(b"Hit the" not in c.text() and
          c.text().endswith(b"The system cannot take your call now, please call again later.\r\n"),
          "the call was screened, or not told: %r" % c.text()[-300:])
    node.idle()
    check(node.phone_log() == before and node.bbs_log() == bbs_before,
          "the logs changed: %r %r" % (node.phone_log()[len(before) - 80:],
                                       node.bbs_log()[len(bbs_before):]))
    # The earlier report stays as it was, for no call to take.
    with open(NODE + "/PHONE.LOG", "rb") as f:
        check(f.read().endswith(earlier), "the earlier report changed")


@contextlib.contextmanager
def telnet_script(text):
    """The README's telnet script replaced by `text` for a while."""
    with open(TELNET_SCRIPT) as f:
        script = f.read()
    with open(TELNET_SCRIPT, "w") as f:
        f.write(text)
    try:
        yield
    finally:
        with open(TELNET_SCRIPT, "w") as f:
            f.write(script)


def hangs_up_once_started(node):
    """A caller who hangs up as soon as the call has started."""
    caller = RawClient(node.port)
    try:
        caller.wait_for(b"CALL STARTED", 10)
    finally:
        caller.close()


def connection_meanwhile(node):
    """What a connection is told: all it gets, up to the close."""
    c = RawClient(node.port)
    try:
        c.wait_closed(5)
    finally:
        c.close()
    return c.text()


def a_call_outlives_its_connection(node):
    # A call that goes on for 3 s, whatever becomes of its connection.
    with telnet_script("#!/bin/sh\ntrap '' HUP\necho CALL STARTED\nsleep 3\n"):
        hangs_up_once_started(node)
        began = time.monotonic()
        told = connection_meanwhile(node)
        check(time.monotonic() - began < 2.5 and told == BUSY,
              "a connection during the call got %r" % told)
        time.sleep(max(0.0, 3.5 - (time.monotonic() - began)))
        hangs_up_once_started(node)
        time.sleep(3.5)
    node.idle()

    # A call that goes on long after its caller hung up holds the node no
    # longer than the gate's bound after its connection has closed.
    with telnet_script("#!/bin/sh\ntrap '' HUP\necho CALL STARTED\nsleep 8\n"):
        node.log.messages.clear()
        hangs_up_once_started(node)
        began = time.monotonic()
        told = connection_meanwhile(node)
        check(told == BUSY, "a connection within the bound got %r" % told)
        check(logged(node, rb"node3: the call from 127\.0\.0\.1 still runs %d s after its "
                     rb"connection closed; the node is let go" % HANGUP, seconds=HANGUP + 3),
              "nothing in the system log: %r" % node.log.texts(wait=0))
        hangs_up_once_started(node)
        check(time.monotonic() - began < 8, "the node was held until the call ended")
        # Until both calls have ended of themselves.
        time.sleep(max(0.0, 13 - (time.monotonic() - began)))
    node.idle()


def a_caller_who_takes_nothing_more(node):
    # A call that sends more than the connection can hold, for 2 s.
    with telnet_script("#!/bin/sh\ntimeout 2 yes RINGSEC\n"):
        node.log.messages.clear()
        c = RawClient(node.port)
        try:
            c.wait_for(b"RINGSEC", 10)
            began = time.monotonic()  # from here on it reads nothing
            node.idle(seconds=2 + LINGER + 5)
            seconds = time.monotonic() - began
        finally:
            c.close()
    check(2 + LINGER - 1 <= seconds, "telnetd ended after %.1f s" % seconds)
    check(logged(node, rb"node3: the call from 127\.0\.0\.1 is over but not taken within %d s, "
                 rb"connection ended" % LINGER),
          "nothing in the system log: %r" % node.log.texts(wait=0))


def flooding_from_the_first_byte(node):
    before, bbs_before = node.phone_log(), node.bbs_log()
    c = RawClient(node.port)
    stopped = set()

    def flood(client):
        client.send(FLOOD)
        stopped.update(p for p, (s, _) in node.processes().items() if s == "T")

    try:
        flood(c)
        c.wait_closed(60, each=flood)
    finally:
        c.close()
    check(b"Hit the" in c.text(), "no countdown: %r" % c.text()[-300:])
    check(not stopped, "processes stopped: %r" % stopped)
    node.idle()
    line = node.phone_log()[len(before):]
    check(re.fullmatch(REPORT + rb"\xdbOUT-OF-AREA! UNKNOWN \*NO ENTER\*\r\n", line) is not None,
          "phone log line %r" % line)
    check(re.fullmatch(rb"\r\n\d\d/\d\d \d\d:\d\d OUT-OF-AREA! UNKNOWN \*NO ENTER\*",
                       node.bbs_log()[len(bbs_before):]) is not None,
          "BBS log %r" % node.bbs_log()[len(bbs_before):])


def telnet_callers(folder):
    node = TelnetNode(folder, LIMIT, HANGUP)
    try:
        let_on_with_a_busy_second(node)
        cut_off_at_the_limit(node)
        a_report_not_captured_ends_the_call(node)
        a_call_outlives_its_connection(node)
        a_caller_who_takes_nothing_more(node)
        flooding_from_the_first_byte(node)
    finally:
        node.close()


def test_telnet_node():
    private_mounts.run_inside(__file__, telnet_callers)


private_mounts.serve_inside([telnet_callers])

if __name__ == "__main__":
    if os.geteuid() != 0:
        print("skipped: telnetd runs its program as root, and needs a namespace of its own")
        sys.exit(0)
    if not all(shutil.which(p) for p in ("socat", "tmux", "telnet", "unshare", "setpriv",
                                         "adduser", "cmake")) or not os.path.exists(TELNETD):
        print("skipped: socat, tmux, telnet, telnetd, unshare, setpriv, adduser or cmake is "
              "not installed")
        sys.exit(0)
    harness.main([test_telnet_node])
