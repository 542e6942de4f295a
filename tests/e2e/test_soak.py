#!/usr/bin/env python3
"""Many calls in a row on one line, with mixed outcomes, on a build whose
waits are a hundredth of the real ones (RINGSEC_FAST_BIN).

Behind Debian's mgetty (as root): the README's files, mgetty started again
for every call as init would, ringsec-capture as its cnd-program, the
answering script running ringsec on the answered line. Calls are let on,
silent, locked, warned, blocked, out of area, lost in the countdown, and,
where the capture has --refuse, refused before the phone is answered.
After every call its report is annotated and its BBS record and mailbox
summary written, each exactly; no earlier byte of either log has changed;
nothing of the call is left (no process, descriptor, lock or
pseudo-terminal); and ringsec's peak memory and open descriptors are those
of the first calls. The count is RINGSEC_SOAK_CALLS (default 20):

    RINGSEC_SOAK_CALLS=1000 python3 tests/e2e/test_soak.py

RINGSEC_SOAK_REFUSE=1 or 0 forces the refused calls on or off.

Without mgetty: calls in a row on one installation, each preceded by a
report that the capture stand-in appends under its exclusive lock, with
every outcome (RINGSEC_SOAK_CALLS, default 60); every report line carries
exactly one annotation, the BBS log one record per call, and no byte of an
earlier line has changed.
"""

import os
import re
import shutil
import subprocess
import time

import mgetty_line
from capture import append_report
from guide import PROBE
from harness import Caller, Installation, Run, check, main, program, users_bbs
from harness import former_user_line
from guide import Node
from test_mgetty import (MGETTY, answers_probe, hangs_up_at_the_countdown, stays_silent,
                         with_caller_state)

FAST_BIN = os.environ.get("RINGSEC_FAST_BIN") or program("ringsec_fastwait")
CALLS = int(os.environ.get("RINGSEC_SOAK_CALLS", "60"))
LINE_CALLS = int(os.environ.get("RINGSEC_SOAK_CALLS", "20"))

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


# --- behind mgetty

# The report each call's caller-ID lines become, and the summary after the
# call's time stamp; "@T" is the call's HHMM.
CALLER_ID = [b"DATE = 1222", b"TIME = @T"]
LINE_OUTCOMES = [  # name, the lines after the date and time, caller, report tail, summary
    ("let on", [b"NMBR = 6135550123", b"NAME = JOHN DOE"], answers_probe,
     b"NAME = JOHN DOE\xff6135550123", b"613-555-0123 JOHN DOE  JOHN DOE (JD)"),
    ("silent", [b"NMBR = 6135550124", b"NAME = SAM SILENT"], stays_silent,
     b"NAME = SAM SILENT\xff6135550124", b"613-555-0124 SAM SILENT  *NEW* OLD:SAM SILENT *NO ENTER*"),
    ("locked", [b"NMBR = 6135550199", b"NAME = PRANKSTER"], stays_silent,
     b"NAME = PRANKSTER\xff6135550199", b'613-555-0199 PRANKSTER  *LOCK* "BAD"'),
    ("warned", [b"NMBR = 6135550177", b"NAME = WARY WILL"], answers_probe,
     b"NAME = WARY WILL\xff6135550177", b'613-555-0177 WARY WILL  *WARN* "WRN" *NEW*'),
    ("blocked", [b"NMBR = P"], answers_probe, b"NMBR = P", b"*CALL-BLOCK*"),
    ("out of area", [b"NMBR = O"], answers_probe, b"NMBR = O", b"OUT-OF-AREA! UNKNOWN"),
    ("lost in the countdown", [b"NMBR = 6135550125", b"NAME = LOST LARRY"],
     hangs_up_at_the_countdown, b"NAME = LOST LARRY\xff6135550125",
     b"613-555-0125 LOST LARRY  *NEW* *LOST CD*"),
    # Only where the capture can refuse a call: the phone never answered.
    ("refused before answering", [b"NMBR = 6135550199", b"NAME = PRANKSTER"], None,
     b"NAME = PRANKSTER\xff6135550199", b'613-555-0199 PRANKSTER  *LOCK* "BAD" *NOT ANSWERED*'),
]
LET_ON = ("let on", "warned", "out of area")

# ringsec as the answering script starts it, with its peak memory (wait4's
# rusage) noted once it has ended, and its process id before it starts.
METER = r"""#!/usr/bin/python3 -SE
import os, signal, sys
pid = os.fork()
if pid == 0:
    try:
        for s in (signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(s, signal.SIG_DFL)
        with open(%(pid_file)r, "w") as f:
            f.write("%%d\n" %% os.getpid())
        os.execv(%(binary)r, [%(binary)r] + sys.argv[1:])
    finally:
        os._exit(127)
while True:
    try:
        _, status, usage = os.wait4(pid, 0)
        break
    except InterruptedError:
        pass
code = os.waitstatus_to_exitcode(status)
with open(%(stats)r, "a") as f:
    f.write("%%d %%d %%d\n" %% (pid, code, usage.ru_maxrss))
sys.exit(code if code >= 0 else 128 - code)
"""


def capture_refuses():
    """Whether the built capture can turn a call away before it is answered."""
    forced = os.environ.get("RINGSEC_SOAK_REFUSE")
    if forced is not None:
        return forced == "1"
    out = subprocess.run([os.environ.get("RINGSEC_CAPTURE_BIN") or program("ringsec-capture"),
                          "--help"], capture_output=True, timeout=30)
    return b"--refuse" in out.stdout


def mgetty_node():
    """The README's installation with its answering script, handed to the
    BBS's user, and its mgetty files in etc/, beside mgetty's log and lock
    folders."""
    node = Node()
    try:
        node.write("TEXT/CALLBAD.CID", b"You are not welcome here.\r\n")
        node.write_guide_file(node.path("answer.sh"), "/srv/bbs/node1/answer.sh", 0o755)
        node.hand_to_bbs()
        for d in ("etc", "log/mgetty", "run/lock"):
            os.makedirs(os.path.join(node.top, d))
        etc = os.path.join(node.top, "etc")
        node.write_guide_file(os.path.join(etc, "mgetty.config"), "/etc/mgetty/mgetty.config",
                              0o644)
        node.write_guide_file(os.path.join(etc, "login.config"), "/etc/mgetty/login.config", 0o600)
    except BaseException:
        node.close()
        raise
    return node


class SoakNode:
    """The README's installation behind mgetty, with a user, a former user,
    a warned and a locked number, a mailbox, drive C: in a folder of the
    test's own, and ringsec (the fast build) under the meter."""

    def __init__(self):
        self.node = node = mgetty_node()
        try:
            node.write("RINGSEC.DAT", b"BAD  613-555-0199 the usual prankster\r\n"
                                      b"WRN !613-555-0177 calls at night\r\n")
            node.write("TEXT/CALLWRN.CID", b"Be nice.\r\n")
            node.write("USERS/USERS.BBS", users_bbs([
                (b"JOHN DOE", b"JD", b"613-555-0123", b"12-01-26", b"20:15")]))
            drive = os.path.join(node.top, "c")
            os.makedirs(os.path.join(drive, "RA"))
            with open(os.path.join(drive, "RA", "DBASE.OLD"), "wb") as f:
                f.write(former_user_line(b"SAM SILENT", b"SAMMY", b"613-555-0124", b"03-04-25"))
            os.symlink(drive, node.path("dosdevices/c:"))
            node.write("MAILBOX", b"\xfa\xce\x00" + b"\0" * 253)
            os.symlink(node.path("MAILBOX"), node.path("dosdevices/int65"))
            meter = os.path.join(node.top, "meter")
            os.makedirs(meter)
            self.pid_file = os.path.join(meter, "pid")
            self.stats = os.path.join(meter, "stats")
            fast = node.copy_program(FAST_BIN, "ringsec-fast")
            with open(node.ringsec, "w") as f:
                f.write(METER % {"pid_file": self.pid_file, "binary": fast, "stats": self.stats})
            os.chown(meter, node.uid, node.uid)
            node.hand_to_bbs()
            config = os.path.join(node.top, "etc", "mgetty.config")
            with open(config) as f:
                self.config_text = f.read()
            self.config = config
            self.refusing = None  # the first call writes the cnd-program line it needs
        except BaseException:
            node.close()
            raise

    def refuse_locked(self, refusing):
        """mgetty.config's cnd-program with the capture's --refuse=locked, or
        as the README has it; mgetty reads it when it starts."""
        if refusing == self.refusing:
            return
        # The README's cnd-program refuses locked numbers; the calls that are
        # to be answered and screened run without the option.
        plain = self.config_text.replace("ringsec-capture --refuse=locked --dir",
                                         "ringsec-capture --dir")
        text = plain
        if refusing:
            text = plain.replace("ringsec-capture --dir", "ringsec-capture --refuse=locked --dir")
            check(text != plain, "no cnd-program line to give --refuse")
        with open(self.config, "w") as f:
            f.write(text)
        self.refusing = refusing

    def files(self):
        """Every name in the installation and on its drive C:."""
        names = set()
        for top in (self.node.dir, os.path.join(self.node.top, "c")):
            for root, dirs, files in os.walk(top):
                names.update(os.path.relpath(os.path.join(root, n), top) for n in dirs + files)
        return names

    def close(self):
        self.node.close()


def pseudo_terminals(pid):
    return sum(1 for t in mgetty_line.open_descriptors(pid)
               if t.startswith("/dev/pts/") or t == "/dev/ptmx")


def file_locks(paths):
    """The locks of /proc/locks on any of `paths`."""
    inodes = set()
    for path in paths:
        st = os.stat(path)
        inodes.add("%02x:%02x:%d" % (os.major(st.st_dev), os.minor(st.st_dev), st.st_ino))
    with open("/proc/locks") as f:
        return [line for line in f if line.split()[5] in inodes] if inodes else []


class Census:
    """What the test's process tree holds between calls: nothing below the
    line's shell, no lock on the installation's files, no lock file but
    mgetty's own of the ended call, and the test's own descriptors."""

    def __init__(self, soak, line):
        self.soak, self.line = soak, line
        self.lock_dir = os.path.join(soak.node.top, "run", "lock")
        self.descriptors = None
        self.names = None

    def settled(self, index, seconds=15):
        deadline = time.monotonic() + seconds
        while True:
            mgetty_line.reap_orphans({self.line.shell.pid})
            left = mgetty_line.descendants(os.getpid())
            left.pop(self.line.shell.pid, None)
            if not left:
                break
            check(time.monotonic() < deadline, "call %d left processes behind: %r" % (index, left))
            time.sleep(0.02)
        node = self.soak.node
        locks = file_locks([node.path(n) for n in ("PHONE.LOG", "BBS.LOG", "MAILBOX")])
        check(not locks, "call %d left locks: %r" % (index, locks))
        for name in os.listdir(self.lock_dir):
            check(name == "LCK..ttyS0", "call %d left the lock file %s" % (index, name))
            with open(os.path.join(self.lock_dir, name)) as f:
                holder = int(f.read().split()[0])
            check(not os.path.exists("/proc/%d" % holder),
                  "call %d: %s held by the living process %d" % (index, name, holder))
        descriptors = (len(mgetty_line.open_descriptors(os.getpid())),
                       pseudo_terminals(os.getpid()) + pseudo_terminals(self.line.shell.pid))
        names = self.soak.files() - {"BBS.RAN"}
        if self.descriptors is None:
            self.descriptors, self.names = descriptors, names
        check(descriptors == self.descriptors, "call %d: descriptors and pseudo-terminals %r, "
              "after the first call %r" % (index, descriptors, self.descriptors))
        check(names == self.names, "call %d: files %r" % (index, names ^ self.names))


class Ringsec:
    """What is seen of ringsec during a call: its descriptors at the
    countdown, its exit code and peak memory once it has ended."""

    def __init__(self, soak):
        self.soak = soak
        self.descriptors = None

    def at_countdown(self, modem):
        if self.descriptors is None and b"Hit the" in modem.received:
            with open(self.soak.pid_file) as f:
                pid = int(f.read())
            # Which terminal and which pipe vary from call to call.
            self.descriptors = sorted(
                (int(fd), re.sub(r"^/dev/pts/\d+$|^pipe:\[\d+\]$", "(one of its kind)", os.readlink(
                    "/proc/%d/fd/%s" % (pid, fd)))) for fd in os.listdir("/proc/%d/fd" % pid))

    def ended(self, calls_metered):
        with open(self.soak.stats) as f:
            lines = f.read().splitlines()
        check(len(lines) == calls_metered, "%d runs of ringsec for %d answered calls"
              % (len(lines), calls_metered))
        _, code, peak = lines[-1].split()
        return int(code), int(peak)


def runs_of(soak):
    """The meter's lines so far: one per run of ringsec, its exit code and
    peak memory."""
    try:
        with open(soak.stats) as f:
            lines = f.read().splitlines()
    except OSError:
        return "never (no meter file)"
    return "%d times, the last %r" % (len(lines), lines[-1] if lines else None)


def expected_records(outcome, hhmm):
    name, lines, _, report_tail, tail = outcome
    stamp = b"12/22 %s:%s " % (hhmm[:2], hhmm[2:])
    report = b"DATE = 1222\xffTIME = " + hhmm + b"\xff" + report_tail
    return report + b"\xdb" + tail + b"\r\n", b"\r\n" + stamp + tail, stamp + tail


def test_a_line_behind_mgetty():
    if os.geteuid() != 0:
        print("skipped: mgetty needs root (a private mount namespace, /etc/mgetty)")
        return
    if not (os.path.exists(MGETTY) and shutil.which("unshare") and shutil.which("setpriv")
            and os.path.exists("/usr/bin/python3")):
        print("skipped: mgetty, unshare, setpriv or /usr/bin/python3 is not installed")
        return
    check(os.path.exists(FAST_BIN), "no fast-wait build at %s" % FAST_BIN)
    mix = LINE_OUTCOMES if capture_refuses() else LINE_OUTCOMES[:-1]
    print("refused before answering: %s" % ("in the mix" if len(mix) == len(LINE_OUTCOMES)
                                           else "not in the mix (no --refuse)"))
    mgetty_line.become_subreaper()
    soak = SoakNode()
    line = mgetty_line.MgettyLine(soak.node)
    try:
        census = Census(soak, line)
        phone, bbs = b"", b""
        metered = 0
        figures = {}  # call -> (seconds, exit code, peak KiB, descriptors at the countdown)
        started = time.monotonic()
        for index in range(LINE_CALLS):
            outcome = mix[index % len(mix)]
            name, lines, caller = outcome[0], outcome[1], outcome[2]
            hhmm = b"%02d%02d" % ((index // 60) % 24, index % 60)
            cid = [l.replace(b"@T", hhmm) for l in CALLER_ID] + lines
            refused = caller is None
            soak.refuse_locked(refused)
            ringsec = Ringsec(soak)

            def play(modem, caller=caller):
                ringsec.at_countdown(modem)
                with_caller_state(caller)(modem)

            began = time.monotonic()
            since = line.log_size()
            modem = line.call(cid, None if refused else play, denied=refused)
            census.settled(index)
            seconds = time.monotonic() - began

            phone_line, record, summary = expected_records(outcome, hhmm)
            now_phone, now_bbs = soak.node.read("PHONE.LOG"), soak.node.read("BBS.LOG")
            if now_phone[len(phone):] != phone_line or now_bbs[len(bbs):] != record:
                # What the line and the logs show of a call whose records are wrong.
                print("call %d (%s): BBS log tail %r; ringsec ran %s; modem commands %r, "
                      "received %r; mgetty logged:\n%s"
                      % (index, name, now_bbs[len(bbs):], runs_of(soak), modem.commands,
                         modem.received[-400:], line.logged(since).decode(errors="replace")),
                      flush=True)
            check(now_phone[:len(phone)] == phone, "call %d (%s) changed the phone log's earlier "
                  "bytes" % (index, name))
            check(now_bbs[:len(bbs)] == bbs, "call %d (%s) changed the BBS log's earlier bytes"
                  % (index, name))
            check(now_phone[len(phone):] == phone_line, "call %d (%s): phone log line %r, not %r"
                  % (index, name, now_phone[len(phone):], phone_line))
            check(now_bbs[len(bbs):] == record, "call %d (%s): BBS record %r, not %r"
                  % (index, name, now_bbs[len(bbs):], record))
            area = soak.node.read("MAILBOX")
            check(area[:3] == b"\xfa\xce\x00" and area[3:4 + len(summary)] == summary + b"\0",
                  "call %d (%s): mailbox %r" % (index, name, area[:80]))
            phone, bbs = now_phone, now_bbs

            if refused:
                check(b"ATA" not in modem.commands, "call %d was answered: %r"
                      % (index, modem.commands))
                code, peak = None, None
            else:
                metered += 1
                code, peak = ringsec.ended(metered)
                want = 0 if name in LET_ON else 1
                check(code == want, "call %d (%s): exit code %r" % (index, name, code))
                check(modem.received.lstrip(b"\r\n").startswith(PROBE),
                      "call %d: first bytes %r" % (index, modem.received[:40]))
                check((b"BBS HERE" in modem.received) == (code == 0),
                      "call %d (%s): the BBS %s" % (index, name, "did not run" if code == 0
                                                    else "ran"))
            figures[index] = (seconds, code, peak, ringsec.descriptors)
            if (index + 1) % 100 == 0:
                print("%d calls, %.0f s" % (index + 1, time.monotonic() - started), flush=True)
        total = time.monotonic() - started
    finally:
        line.stop()
        soak.close()
    report_figures(figures, total)


def report_figures(figures, total):
    """Prints the figures, and checks that ringsec's descriptors at the
    countdown were the same on every call and that its peak memory (a few
    hundred KiB apart from call to call, as the libraries' pages fault in)
    is no higher over the last ten calls than over the ten around call 10,
    by more than that noise: 256 KiB, or a thirty-second of the peak for the
    larger peaks of a sanitizer build."""
    calls = len(figures)
    print("%d calls behind mgetty in %.1f s, %.2f s a call" % (calls, total, total / calls))
    counted = [f[3] for f in figures.values() if f[3] is not None]
    check(all(d == counted[0] for d in counted), "ringsec's descriptors at the countdown vary: "
          "%r" % sorted({tuple(d) for d in counted}))
    if counted:
        print("ringsec's descriptors at the countdown, every call: %d" % len(counted[0]))
    metered = [i for i in sorted(figures) if figures[i][2] is not None]
    if not metered:
        return

    def median(indexes):
        peaks = sorted(figures[i][2] for i in indexes)
        return peaks[len(peaks) // 2]

    around_ten = [i for i in metered if 5 <= i < 15] or metered[:10]
    last_ten = metered[-10:]
    at_ten = min(metered, key=lambda i: abs(i - 9))
    print("ringsec's peak RSS: %d KiB at call %d, %d KiB at call %d; median %d KiB around "
          "call 10, %d KiB over the last ten" % (
              figures[at_ten][2], at_ten + 1, figures[metered[-1]][2], metered[-1] + 1,
              median(around_ten), median(last_ten)))
    noise = max(256, median(around_ten) // 32)
    check(median(last_ten) <= median(around_ten) + noise,
          "ringsec's peak memory grew: %d KiB around call 10, %d KiB over the last ten calls"
          % (median(around_ten), median(last_ten)))


if __name__ == "__main__":
    main([test_a_line_behind_mgetty, test_calls_in_a_row])
