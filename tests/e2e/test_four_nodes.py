#!/usr/bin/env python3
"""Four nodes of one board at once. Each node is an installation with its
own line (a pseudo-terminal played directly, as COM1), its own logs and
mailbox; all four share the lockout list, the BBS's user file and the
former-user list on drive C:, a folder that each node's dosdevices/c: links
to (RINGSEC.DAT in each node is a link through that drive). The capture
appends each call's report, ringsec (the fast build) screens it, and the
caller presses ENTER at the countdown.

Meanwhile the sysop saves RINGSEC.DAT from an editor, a new file renamed
over the old, twenty times a second, and a stand-in BBS rewrites user
records in place, each whole with one write and no lock (its deny-none
access), as a BBS does when a caller logs off; here as fast as it can, in
two processes, to the four accounts of one caller, records whose alias
crosses a boundary of the page cache's folios.

Every decision is one that the files allowed while the call ran: its
lockout entry from one saved version of RINGSEC.DAT that stood at some
moment of the call, and each account's alias one that its record held at
some moment of the call, never part of one version and part of another.
Each node's phone log, BBS log and mailbox are exact after every call. And
no node waits on another: a call of four nodes at once takes about as long
as the same call of one node alone.

The lines are played directly rather than through four mgettys: mgetty's
own two seconds a call would leave a few dozen calls a minute, each with
ringsec's screening a small part of it; played directly, the nodes screen
hundreds of calls a minute against the files as they change, and a call's
time is ringsec's own. test_soak.py and test_mgetty.py run the calls
behind mgetty. RINGSEC_NODES_CALLS is each node's count (default 150)."""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

from harness import (Caller, Installation, check, command, former_user_line, main, program,
                     start_without_terminal, users_bbs)

FAST_BIN = os.environ.get("RINGSEC_FAST_BIN") or program("ringsec_fastwait")
CAPTURE_BIN = os.environ.get("RINGSEC_CAPTURE_BIN") or program("ringsec-capture")
CALLS = int(os.environ.get("RINGSEC_NODES_CALLS", "150"))
NODES = 4
CALL_SECONDS = 30

RECORD_SIZE = 1016  # USERS.BBS, BBS type 0
USER_RECORDS = 3000
ALIAS_AT = 266
# The page cache keeps a file in folios of 4 KiB or more, each aligned to
# its size; a read or a write crosses from one folio to the next between
# two copies. A 32 KiB boundary is one for every folio of up to 32 KiB.
FOLIO_BOUNDARY = 32768
# Lines of RINGSEC.DAT before its two entries, that no caller matches: the
# whole list is read on every call.
LIST_FILLER = b"".join(b"F%03d 999-555-%04d never calls\r\n" % (n % 1000, n) for n in range(5000))
LOCKED_ON_EVEN = b"613-555-0199"  # locked by even versions of RINGSEC.DAT, warned by odd
LOCKED_ON_ODD = b"613-555-0177"
ALWAYS_LOCKED = b"613-555-0166"
FORMER_USER = b"613-555-0142"
NEW_CALLER = b"613-555-0150"


def straddling_records(count):
    """Records whose alias field crosses a folio boundary, where a read
    and a write of the record that overlap can meet."""
    found = []
    r = 0
    while len(found) < count:
        start = r * RECORD_SIZE + ALIAS_AT
        if start // FOLIO_BOUNDARY != (start + 36) // FOLIO_BOUNDARY:
            found.append(r)
        r += 1
    return found


HOT_RECORDS = straddling_records(4)


# One caller has an account in each of the records the BBS rewrites.
USER_CALLER = b"613-556-0001"


def user_phone(record):
    return USER_CALLER if record in HOT_RECORDS else b"613-557-%04d" % record


def user_name(record):
    return b"USER %04d" % record


def alias(version):
    """Every byte differs from the version before's: a mixture of two shows."""
    return bytes([65 + version % 26]) * 4 + b"%04d" % (version % 10000)


def user_record(record, version):
    return users_bbs([(user_name(record), alias(version), user_phone(record),
                       b"12-%02d-26" % (1 + version % 28), b"%02d:%02d" % (version % 24, version % 60))])


def lockout_list(version):
    """Version `version` of RINGSEC.DAT: its codes name the version, two
    numbers swap lock and warning from one version to the next, and one is
    locked in every version."""
    code = b"V%03d" % (version % 1000)
    lock, warn = (LOCKED_ON_EVEN, LOCKED_ON_ODD) if version % 2 == 0 else (LOCKED_ON_ODD,
                                                                          LOCKED_ON_EVEN)
    return LIST_FILLER + code + b" " + lock + b" the prankster\r\n" + code + b"!" + warn + \
        b" calls at night\r\n" + code + b" " + ALWAYS_LOCKED + b" never welcome\r\n"


# The stand-in BBS: rewrites its callers' records in place, each whole with
# one write and no lock, as fast as it can, in BBS_WRITERS processes (one
# per node that a caller logs off from). Writer w takes the records
# mine = HOT_RECORDS[w::BBS_WRITERS] in turn: its write number `turn` gives
# record mine[turn % len(mine)] its version turn // len(mine) + 1. Every
# 256th write it notes its number and the monotonic time before it.
BBS_WRITERS = 2
BBS_SCRIPT = r"""
import os, sys, time
sys.path.insert(0, %(here)r)
from test_four_nodes import ALIAS_AT, BBS_WRITERS, HOT_RECORDS, RECORD_SIZE, alias, user_record
mine = HOT_RECORDS[%(writer)d::BBS_WRITERS]
fd = os.open(%(users)r, os.O_WRONLY)
notes = open(%(notes)r, "w")
records = [bytearray(user_record(r, 0)) for r in mine]
turn = 0
while True:
    if turn %% 256 == 0:
        notes.write("%%d %%d\n" %% (turn, time.monotonic_ns()))
        if os.path.exists(%(stop)r):
            break
    which = turn %% len(mine)
    records[which][ALIAS_AT + 1:ALIAS_AT + 9] = alias(turn // len(mine) + 1)
    os.pwrite(fd, records[which], mine[which] * RECORD_SIZE)
    turn += 1
notes.close()
"""

# The sysop's editor: writes the list anew beside it and renames it over.
SYSOP_SCRIPT = r"""
import os, sys, time
sys.path.insert(0, %(here)r)
from test_four_nodes import lockout_list
notes = open(%(saves)r, "w")
version = 0
while not os.path.exists(%(stop)r):
    version += 1
    with open(%(list)r + ".new", "wb") as f:
        f.write(lockout_list(version))
        f.flush()
        os.fsync(f.fileno())
    before = time.monotonic_ns()
    os.rename(%(list)r + ".new", %(list)r)
    notes.write("%%d %%d %%d\n" %% (version, before, time.monotonic_ns()))
    time.sleep(0.05)
notes.close()
"""


class Saves:
    """When each version of RINGSEC.DAT could be read: from the start of
    the rename that put it in place to the end of the one that replaced it."""

    def __init__(self, notes):
        self.writes = [(0, -1, -1)]
        for line in notes:
            version, before, after = (int(x) for x in line.split())
            self.writes.append((version, before, after))

    def during(self, start, end):
        """The versions that stood at some moment of [start, end]."""
        allowed = set()
        for n, (version, before, _) in enumerate(self.writes):
            replaced = self.writes[n + 1][2] if n + 1 < len(self.writes) else None
            if before <= end and (replaced is None or replaced >= start):
                allowed.add(version)
        return allowed


class Rewrites:
    """When each version of the BBS's callers' records could be read, from
    the notes of each writer: (write number, monotonic time before it)."""

    def __init__(self, notes):
        self.samples = [[tuple(int(x) for x in line.split()) for line in f] for f in notes]

    def during(self, record, start, end):
        """The versions of `record` that stood at some moment of [start, end]."""
        writer = HOT_RECORDS.index(record) % BBS_WRITERS
        turns = len(HOT_RECORDS[writer::BBS_WRITERS])
        k = HOT_RECORDS[writer::BBS_WRITERS].index(record)
        samples = self.samples[writer]

        def writes_before(turn):  # of this record; also its version after them
            return max(0, (turn - k + turns - 1) // turns)

        # Writes before a note taken before `start` ended before the call;
        # those from a note taken after `end` on began after it.
        ended = max([t for t, at in samples if at <= start], default=0)
        begun = min([t for t, at in samples if at > end], default=samples[-1][0])
        return set(range(writes_before(ended), writes_before(begun) + 1))

    def count(self):
        return sum(samples[-1][0] for samples in self.samples)


class Board:
    """Drive C: of the board, the four nodes, the BBS and the sysop."""

    def __init__(self):
        self.drive = tempfile.mkdtemp(prefix="ringsec-board-")
        os.makedirs(os.path.join(self.drive, "RINGSEC"))
        os.makedirs(os.path.join(self.drive, "BBS", "USERS"))
        os.makedirs(os.path.join(self.drive, "RA"))
        self.list = os.path.join(self.drive, "RINGSEC", "RINGSEC.DAT")
        self.users = os.path.join(self.drive, "BBS", "USERS", "USERS.BBS")
        with open(self.list, "wb") as f:
            f.write(lockout_list(0))
        with open(self.users, "wb") as f:
            f.write(b"".join(user_record(r, 0) for r in range(USER_RECORDS)))
        with open(os.path.join(self.drive, "RA", "DBASE.OLD"), "wb") as f:
            f.write(former_user_line(b"FORMER FRED", b"FREDDY", FORMER_USER, b"03-04-25"))
        self.nodes = [self.node(n) for n in range(NODES)]
        self.helpers = []

    def node(self, number):
        inst = Installation(modem_port=1, user_dir=b"C:\\BBS\\USERS")
        os.symlink(self.drive, inst.path("dosdevices/c:"))
        os.symlink("dosdevices/c:/RINGSEC/RINGSEC.DAT", inst.path("RINGSEC.DAT"))
        inst.write("PHONE.LOG", b"")
        inst.write("BBS.LOG", b"")
        inst.write("MAILBOX", b"\xfa\xce\x07" + b"\0" * 253)
        os.symlink(inst.path("MAILBOX"), inst.path("dosdevices/int65"))
        inst.number = number
        return inst

    def start_helpers(self):
        """The files at their first versions, and the BBS and the sysop at
        work on them until stop_helpers()."""
        with open(self.list, "wb") as f:
            f.write(lockout_list(0))
        with open(self.users, "wb") as f:
            f.write(b"".join(user_record(r, 0) for r in range(USER_RECORDS)))
        self.stop = os.path.join(self.drive, "stop")
        self.saves = os.path.join(self.drive, "sysop-notes")
        self.rewrites = [os.path.join(self.drive, "bbs-notes-%d" % w) for w in range(BBS_WRITERS)]
        values = {"here": os.path.dirname(os.path.abspath(__file__)), "users": self.users,
                  "list": self.list, "stop": self.stop, "saves": self.saves}
        self.helpers = [subprocess.Popen([sys.executable, "-c", SYSOP_SCRIPT % values])] + [
            subprocess.Popen([sys.executable, "-c", BBS_SCRIPT % dict(values, writer=w, notes=n)])
            for w, n in enumerate(self.rewrites)]

    def stop_helpers(self):
        """Stops the BBS and the sysop; when each version could be read."""
        with open(self.stop, "w"):
            pass
        for helper in self.helpers:
            helper.wait(30)
        check(all(h.returncode == 0 for h in self.helpers), "the BBS or the sysop failed")
        os.unlink(self.stop)
        with open(self.saves) as saves:
            versions = Saves(saves)
        notes = []
        for name in self.rewrites:
            with open(name) as f:
                notes.append(f.readlines())
        return versions, Rewrites(notes)

    def close(self):
        for helper in self.helpers:
            if helper.poll() is None:
                helper.kill()
                helper.wait()
        for inst in self.nodes:
            inst.close()
        shutil.rmtree(self.drive, ignore_errors=True)


# The callers: (kind, number, name in the caller ID).
CALLERS = [("user", None, b"HOT LINE"), ("even-locked", LOCKED_ON_EVEN, b"PRANK"),
           ("user", None, b"HOT LINE"), ("odd-locked", LOCKED_ON_ODD, b"NIGHT OWL"),
           ("user", None, b"HOT LINE"), ("former user", FORMER_USER, b"FRED"),
           ("user", None, b"HOT LINE"), ("new", NEW_CALLER, b"NEWBIE"),
           ("user", None, b"HOT LINE"), ("locked", ALWAYS_LOCKED, b"KOOK")]


class Call:
    """One call on one node: the capture, then ringsec with the caller on
    the line, who presses ENTER at the countdown."""

    def __init__(self, inst, index):
        self.inst, self.index = inst, index
        self.kind, number, self.name = CALLERS[(index + inst.number) % len(CALLERS)]
        self.number = number or USER_CALLER
        self.hhmm = b"%02d%02d" % (index // 60 % 24, index % 60)
        self.phone_before = inst.read("PHONE.LOG")
        self.bbs_before = inst.read("BBS.LOG")
        env = dict(os.environ, CALL_DATE="1222", CALL_TIME=self.hhmm.decode())
        self.process = subprocess.Popen(
            command(["--dir", inst.dir, "ttyS0", self.number.replace(b"-", b"").decode(),
                     self.name.decode()], binary=CAPTURE_BIN),
            env=env, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.stage = "capture"
        self.caller = None
        self.deadline = time.monotonic() + CALL_SECONDS

    def descriptors(self):
        """What to wait on: the running program's exit, and the caller's line."""
        fds = [self.pidfd] if hasattr(self, "pidfd") else []
        if self.caller is not None and not self.caller.hung_up:
            fds.append(self.caller.master)
        return fds

    def poll(self):
        """Moves the call on; true once it has ended."""
        check(time.monotonic() < self.deadline, "node %d call %d did not end within %d s"
              % (self.inst.number, self.index, CALL_SECONDS))
        if self.stage == "capture":
            if self.process.poll() is None:
                return False
            problems = self.process.stderr.read()
            self.process.stderr.close()
            check(self.process.returncode == 0 and not problems,
                  "capture: %r %r" % (self.process.returncode, problems))
            self.report = self.inst.read("PHONE.LOG")[len(self.phone_before):]
            check(self.report.endswith(b"\r\n") and b"\xdb" not in self.report,
                  "node %d call %d: report %r" % (self.inst.number, self.index, self.report))
            self.start_ringsec()
            return False
        self.caller.pump()
        if b"Hit the" in self.caller.received and not self.pressed:
            self.caller.send(b"\r")
            self.pressed = True
        if self.process.poll() is None:
            return False
        self.ended = time.monotonic_ns()
        os.close(self.pidfd)
        del self.pidfd
        self.caller.close()
        self.screen.close()
        # What the call left, to be checked once the versions are known.
        self.after = {name: self.inst.read(name) for name in ("PHONE.LOG", "BBS.LOG", "MAILBOX",
                                                               "SCREEN")}
        return True

    def start_ringsec(self):
        com1 = self.inst.path("dosdevices/com1")
        if os.path.lexists(com1):
            os.unlink(com1)
        self.caller = Caller(self.inst)
        self.pressed = False
        self.screen = open(self.inst.path("SCREEN"), "w+b")
        self.started = time.monotonic_ns()
        self.process = start_without_terminal(self.inst.dir, binary=FAST_BIN, stdout=self.screen)
        self.pidfd = os.pidfd_open(self.process.pid)
        self.stage = "ringsec"

    def allowed(self, summary, versions):
        """Whether `summary` is one that the shared files allowed while the
        call ran: for the user, each account's alias one its record held at
        some moment of the call; for the others, one of the summaries that
        the versions of RINGSEC.DAT that stood meanwhile give. Returns it,
        or what it could have been."""
        stamp = b"12/22 %s:%s " % (self.hhmm[:2], self.hhmm[2:])
        head = stamp + self.number + b" " + self.name + b" "
        saves, rewrites = versions
        if self.kind == "user":
            rest = summary[len(head):] if summary.startswith(head) else b"?"
            self.crossed = False
            for record in HOT_RECORDS:
                stood = rewrites.during(record, self.started, self.ended)
                self.crossed |= len(stood) > 1
                token = b" " + user_name(record) + b" ("
                if not (rest.startswith(token) and rest[len(token) + 8:len(token) + 9] == b")"
                        and rest[len(token):len(token) + 8] in {alias(v) for v in stood}):
                    return [head + token + b"%s) ... (versions %d to %d)" % (
                        alias(min(stood)), min(stood), max(stood))]
                rest = rest[len(token) + 9:]
            return summary if rest == b"" else [head + b"... " + rest]
        allowed = self.allowed_summaries(head, saves.during(self.started, self.ended))
        return summary if summary in allowed else sorted(allowed)

    def allowed_summaries(self, head, stood):
        self.crossed = len(stood) > 1
        if self.kind == "former user":
            return {head + b" *NEW* OLD:FORMER FRED"}
        if self.kind == "new":
            return {head + b" *NEW*"}
        allowed = set()
        for v in stood:
            code = b"V%03d" % (v % 1000)
            locked = self.kind == "locked" or (v % 2 == 0) == (self.kind == "even-locked")
            if locked:
                allowed.add(head + b' *LOCK* "' + code + b'" (File Not Found!)')
            else:
                allowed.add(head + b' *WARN* "' + code + b'" (File Not Found!) *NEW*')
        return allowed

    def check_records(self, versions):
        """The node's logs and mailbox after the call: the earlier bytes as
        they were, the call's own exact, its summary an allowed one."""
        where = "node %d call %d (%s)" % (self.inst.number, self.index, self.kind)
        code = self.process.returncode
        text = self.after["SCREEN"]
        check(b"ERROR" not in text, "%s: %r" % (where, text[text.find(b"ERROR") - 40:][:200]))
        bbs = self.after["BBS.LOG"]
        check(bbs.startswith(self.bbs_before + b"\r\n"), "%s: BBS log %r" % (where, bbs[-200:]))
        summary = bbs[len(self.bbs_before) + 2:]
        phone = self.after["PHONE.LOG"]
        check(phone == self.phone_before + self.report[:-2] + b"\xdb" + summary[12:] + b"\r\n",
              "%s: phone log ends %r, BBS record %r" % (where, phone[-200:], summary))
        area = self.after["MAILBOX"]
        check(area[:3] == b"\xfa\xce\x07" and area[3:4 + len(summary)] == summary + b"\0",
              "%s: mailbox %r" % (where, area[:80]))
        allowed = self.allowed(summary, versions)
        check(allowed == summary, "%s: summary %r, not one the files allowed: %r"
              % (where, summary, allowed[:4]))
        locked = b"*LOCK*" in summary
        check(code == (1 if locked else 0), "%s: exit code %r for %r" % (where, code, summary))
        return "locked" if locked else "let on", (self.ended - self.started) / 1e9


def run_calls(board, nodes, calls):
    """`calls` calls on each of `nodes`, all at once, while the BBS and the
    sysop work; every call checked; each call's seconds by its kind."""
    board.start_helpers()
    ended = []
    active = {}
    try:
        active = {inst.number: Call(inst, 0) for inst in nodes}
        done = {inst.number: 0 for inst in nodes}
        while active:
            fds = [fd for call in active.values() for fd in call.descriptors()]
            select.select(fds, [], [], 0.01)
            for number, call in list(active.items()):
                if not call.poll():
                    continue
                ended.append(call)
                done[number] += 1
                if done[number] < calls:
                    active[number] = Call(call.inst, done[number])
                else:
                    del active[number]
    finally:
        for call in active.values():
            if call.process.poll() is None:
                call.process.kill()
                call.process.wait()
        versions = board.stop_helpers()
    times = {}
    crossed = 0
    for call in ended:
        outcome, seconds = call.check_records(versions)
        times.setdefault(outcome, []).append(seconds)
        crossed += call.crossed
    print("%d calls on %d node(s): %d saves of RINGSEC.DAT, %d user records rewritten; %d calls "
          "ran while what they read changed" % (len(ended), len(nodes), len(versions[0].writes) - 1,
                                                versions[1].count(), crossed))
    return times


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def test_four_nodes_share_their_records():
    check(os.path.exists(FAST_BIN), "no fast-wait build at %s" % FAST_BIN)
    board = Board()
    try:
        alone = run_calls(board, board.nodes[:1], max(20, CALLS // 3))
        together = run_calls(board, board.nodes, CALLS)
        print("%d calls of one node alone, then %d calls of four nodes at once" % (
            sum(len(t) for t in alone.values()), sum(len(t) for t in together.values())))
        for outcome in sorted(together):
            if outcome not in alone:  # RINGSEC.DAT's versions decide which calls are locked
                print("%-7s calls: none of one node alone" % outcome)
                continue
            one, four = median(alone[outcome]), median(together[outcome])
            print("%-7s calls: median %.3f s alone, %.3f s with four nodes (longest %.3f s, "
                  "%.3f s)" % (outcome, one, four, max(alone[outcome]), max(together[outcome])))
            check(four <= one * 1.3 + 0.02, "%s calls take %.3f s with four nodes, %.3f s alone"
                  % (outcome, four, one))
    finally:
        board.close()


if __name__ == "__main__":
    main([test_four_nodes_share_their_records])
