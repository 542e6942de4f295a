#!/usr/bin/env python3
"""The README's guide from the installed package to calls behind Debian's
mgetty: its steps run as written on a machine of the test's own (the build
installed under /usr, private /etc and /srv: guide.GuideMachine), the setup
screen played with the keys of the README's table, the README's first try
checked against the lines it quotes, and the systemd commands recorded
rather than run. Then whole calls, mgetty started as the unit starts it, on
a pseudo-terminal line played by a scripted Hayes modem, with the README's
ringsec-capture --refuse as its cnd-program: a caller let on to the BBS, a
locked-out number that is never answered, a warned caller answered and
screened, a blocked number answered (and with --refuse=locked,blocked left
ringing) and a caller who hangs up, each with the phone log's captured and
annotated
line checked byte for byte.

Each call runs mgetty in a private mount namespace where /etc, /usr and /srv
are the machine's, and /dev (holding the line as /dev/ttyS0), /var/log and
/run are the test's own, so this machine stays as it was. That part runs as
root only; the check that the README shows the example's files runs
always."""

import os
import re
import select
import shutil
import signal
import subprocess
import time

import guide
import harness
from guide import PROBE
from harness import check

MGETTY = "/sbin/mgetty"
CALL_SECONDS = 40
INSTALLATION = "/srv/bbs/node1"
# The resident program's mailbox, signed and empty.
MAILBOX = b"\xfa\xce\x00" + b"\x00" * 201
# RINGs that a call left unanswered goes on ringing, after mgetty's log says
# that it turned the caller away.
RINGS_AFTER_DENIAL = 2


class GuideNode:
    """The installation that the README's steps made on the machine."""

    def __init__(self, machine):
        self.machine = machine
        self.top = machine.top
        self.dir = machine.path(INSTALLATION)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)


def install_as_the_guide_says(machine):
    """Steps 1 to 5 of the README; returns the mgetty command line that the
    unit runs for the port that step 5 enables, and that port."""
    machine.run_step(guide.guide_file("1."))
    code, screen = machine.run_in_terminal("cd %s && ringsec setup" % INSTALLATION,
                                           keys=guide.setup_keys(), ready=b"SELECT OPTION:")
    check(code == 1 and b"Configuration File Saved!" in guide.plain(screen),
          "the setup screen did not save (exit %d): %r" % (code, screen[-300:]))
    with open(machine.path(INSTALLATION + "/RINGSEC.CFG"), "rb") as f:
        config = f.read()
    template = guide.USROBOTICS["time_template"] + b"\0"
    check(config[3] == 1 and config[208:208 + len(template)] == template,
          "RINGSEC.CFG after the setup keys: port %d, template %r" % (config[3], config[208:240]))
    machine.run_step(guide.guide_file("3."))

    # The first try shows every line that the README quotes.
    code, shown = machine.run_in_terminal(guide.guide_file("4."))
    lines = shown.decode("utf-8", "replace").replace("\r", "").split("\n")
    check(code == 0, "the first try exited %d: %r" % (code, shown[-400:]))
    for quoted in guide.block_after("4.").splitlines():
        check(quoted in lines, "the first try did not print %r:\n%s" % (quoted, "\n".join(lines)))

    record = os.path.join(machine.top, "systemctl.log")
    machine.run_step(guide.guide_file("5."),
                     prelude="systemctl() { echo \"$*\" >>%s; }\n" % record)
    with open(record) as f:
        asked = f.read().splitlines()
    enabled = [a.split()[-1] for a in asked if a.startswith("enable --now mgetty@")]
    check(len(enabled) == 1 and "daemon-reload" in asked, "systemctl was asked %r" % asked)
    instance = enabled[0][len("mgetty@"):-len(".service")]
    with open(machine.path("/etc/systemd/system/mgetty@.service")) as f:
        unit = f.read()
    start = re.search(r"^ExecStart=(.*)$", unit, re.M).group(1)
    return start.replace("%I", instance).split(), instance


def mgetty_node():
    """The README's installation, with a locked-out number of the test's own
    in place of the example's lockout list, a BBS stand-in, and folders for
    mgetty's log and lock files."""
    machine = guide.GuideMachine()
    try:
        node = GuideNode(machine)
        node.mgetty, node.port = install_as_the_guide_says(machine)
        node.write("RINGSEC.DAT", b"BAD  613-555-0199 the usual prankster\r\n"
                   b"WATC!613-555-0177 the one we keep an eye on\r\n")
        node.write("TEXT/CALLBAD.CID", b"You are not welcome here.\r\n")
        node.write("TEXT/CALLWATC.CID", b"We are watching you.\r\n")
        node.write("dosdevices/int65", MAILBOX)
        # The resident program gives the BBS's user its mailbox to write.
        owner = os.stat(node.dir)
        os.chown(node.path("dosdevices/int65"), owner.st_uid, owner.st_gid)
        bbs = machine.path("/srv/bbs/bin/bbs")
        os.makedirs(os.path.dirname(bbs))
        with open(bbs, "w") as f:
            f.write("#!/bin/sh\necho BBS HERE\ntouch %s/BBS.RAN\nsleep 0.2\n" % INSTALLATION)
        os.chmod(bbs, 0o755)
        for d in ("dev", "log/mgetty", "run/lock"):
            os.makedirs(os.path.join(node.top, d), exist_ok=True)
    except BaseException:
        machine.close()
        raise
    return node


class Modem(harness.LineEnd):
    """A Hayes modem at the far end of the line mgetty answers on: echoes
    and answers ATZ, AT&F, AT#CID=1 (OK) and ATA (CONNECT), refuses every
    other command, rings with a caller-ID message, and after CONNECT passes
    bytes between the line and the caller."""

    def __init__(self):
        super().__init__()
        self.commands = []
        self.pending = b""
        self.connected = False
        self.received = b""  # from the line after CONNECT
        self.closed = False  # every process has let go of the line

    def pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready or self.closed:
            return
        try:
            data = os.read(self.master, 4096)
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return
        if self.keep_slave is not None:  # mgetty has the line open now
            os.close(self.keep_slave)
            self.keep_slave = None
        if self.connected:
            self.received += data
            return
        self.pending += data
        while b"\r" in self.pending:
            line, self.pending = self.pending.split(b"\r", 1)
            line = line.strip()
            if not line:
                continue
            self.commands.append(line)
            self.send(line + b"\r")  # echo
            if line == b"ATA":
                self.send(b"\r\nCONNECT 33600\r\n")
                self.connected = True
            elif line in (b"ATZ", b"AT&F", b"AT#CID=1"):
                self.send(b"\r\nOK\r\n")
            else:
                self.send(b"\r\nERROR\r\n")

    def hang_up(self):
        if not self.closed:
            os.close(self.master)
            self.closed = True
            self.master = None

    def close(self):
        if self.keep_slave is not None:
            os.close(self.keep_slave)
        if self.master is not None:
            os.close(self.master)


NAMESPACE_SCRIPT = guide.MACHINE_MOUNTS + r"""
LINE=$1; PORT=$2; shift 2
mount -t tmpfs tmpfs "$T/dev"
for n in null zero full random urandom tty ptmx; do
  touch "$T/dev/$n"; mount --bind "/dev/$n" "$T/dev/$n"
done
mkdir "$T/dev/pts"; mount --bind /dev/pts "$T/dev/pts"
ln -s "$LINE" "$T/dev/$PORT"
mount --rbind "$T/dev" /dev
mount --bind "$T/log" /var/log
mount --bind "$T/run" /run
exec setpriv --bounding-set=-sys_time -- "$@"
"""


def mgetty_waits_for_calls(node):
    """After its set-up mgetty throws away what the line sends until it has
    been quiet a while; its log says when it is done and waits for a call."""
    try:
        with open(os.path.join(node.top, "log", "mgetty", "mg_%s.log" % node.port), "rb") as f:
            log = f.read()
    except OSError:
        return False
    return log.rstrip().endswith(b"waiting...")


def mgetty_denied_the_caller(node):
    """mgetty's log line for a call its cnd-program turned away."""
    try:
        with open(os.path.join(node.top, "log", "mgetty", "mg_%s.log" % node.port), "rb") as f:
            return b"denied caller" in f.read()
    except OSError:
        return False


def call(node, cid_lines, caller, answered=True):
    """One call: mgetty started for it, the modem initialised, two RINGs with
    the caller-ID lines between them, and after CONNECT `caller(modem)` run
    on every pump until the line is let go. A call that is not to be
    `answered` rings on, a RING a second, until mgetty has denied the caller
    and RINGS_AFTER_DENIAL more have gone unanswered. Returns what the line
    sent."""
    modem = Modem()
    pid_file = os.path.join(node.top, "run", "mgetty.pid." + node.port)
    for stale in (pid_file, os.path.join(node.top, "log", "mgetty", "mg_%s.log" % node.port)):
        if os.path.exists(stale):
            os.unlink(stale)
    outer = harness.start_in_private_mounts(
        NAMESPACE_SCRIPT, [node.top, modem.slave_name, node.port] + node.mgetty,
        stderr=subprocess.PIPE)
    mgetty_pid = None
    deadline = time.monotonic() + CALL_SECONDS
    rang = False
    last_ring = 0.0
    rings_after_denial = None
    try:
        while time.monotonic() < deadline and not modem.closed:
            modem.pump(0.05)
            if mgetty_pid is None and os.path.exists(pid_file):
                with open(pid_file) as f:
                    text = f.read().strip()
                mgetty_pid = int(text) if text.isdigit() else None
            if not rang and b"AT#CID=1" in modem.commands and mgetty_waits_for_calls(node):
                modem.send(b"\r\nRING\r\n")
                time.sleep(0.2)
                modem.send(b"".join(b"\r\n" + line for line in cid_lines) + b"\r\n\r\n")
                time.sleep(0.5)
                modem.send(b"\r\nRING\r\n")
                last_ring = time.monotonic()
                rang = True
            if modem.connected:
                caller(modem)
            elif rang and not answered and time.monotonic() - last_ring >= 1.0:
                if rings_after_denial is None and mgetty_denied_the_caller(node):
                    rings_after_denial = 0
                if rings_after_denial == RINGS_AFTER_DENIAL:
                    break
                modem.send(b"\r\nRING\r\n")
                last_ring = time.monotonic()
                if rings_after_denial is not None:
                    rings_after_denial += 1
        if not answered:
            check(b"ATA" not in modem.commands and not modem.connected,
                  "the call was answered: commands %r, received %r"
                  % (modem.commands, modem.received[-300:]))
            check(rings_after_denial == RINGS_AFTER_DENIAL,
                  "mgetty did not deny the caller within %d s; commands %r"
                  % (CALL_SECONDS, modem.commands))
            return modem.received
        check(modem.closed, "the line was not let go within %d s; commands %r, received %r"
              % (CALL_SECONDS, modem.commands, modem.received[-300:]))
        try:
            outer.wait(10)
        except subprocess.TimeoutExpired:
            pass
        return modem.received
    finally:
        # mgetty leads a session of its own: everything of this call is in
        # its process group.
        if mgetty_pid is not None:
            try:
                os.killpg(mgetty_pid, signal.SIGKILL)
            except OSError:
                pass
        harness.stop_session(outer)
        outer.stderr.close()
        modem.close()


def answers_probe(modem):
    if PROBE in modem.received and b"\x1b[25;80R" not in modem.sent_by_caller:
        modem.send(b"\x1b[25;80R")
        modem.sent_by_caller += b"\x1b[25;80R"
    if b"Hit the" in modem.received and b"\r" not in modem.sent_by_caller:
        modem.send(b"\r")
        modem.sent_by_caller += b"\r"


def stays_silent(modem):
    pass


def hangs_up_at_the_countdown(modem):
    if PROBE in modem.received and not modem.sent_by_caller:
        modem.send(b"\x1b[25;80R")
        modem.sent_by_caller += b"\x1b[25;80R"
    if b"Hit the" in modem.received:
        modem.hang_up()


def with_caller_state(caller):
    def wrapped(modem):
        if not hasattr(modem, "sent_by_caller"):
            modem.sent_by_caller = b""
        caller(modem)
    return wrapped


def after_connect(received):
    """What the caller received, without mgetty's own line end."""
    return received.lstrip(b"\r\n")


def phone_log_line(node, before):
    log = node.read("PHONE.LOG")
    check(log.startswith(before), "phone log %r" % log)
    return log[len(before):]


def run_calls():
    node = mgetty_node()
    try:
        # Let on: the probe is the caller's first text, the BBS gets the line.
        got = call(node, [b"DATE = 1222", b"TIME = 1030", b"NMBR = 6135550123",
                          b"NAME = JOHN DOE"], with_caller_state(answers_probe))
        check(after_connect(got).startswith(PROBE), "first bytes %r" % got[:40])
        check(b"READING CONFIGURATION" not in got, "the title reached the caller: %r" % got[:200])
        check(b"BBS HERE" in got, "the BBS did not run on the line: %r" % got[-200:])
        check(os.path.exists(node.path("BBS.RAN")), "the BBS did not run")
        line = phone_log_line(node, b"")
        check(line == b"DATE = 1222\xffTIME = 1030\xffNAME = JOHN DOE\xff6135550123"
              b"\xdb613-555-0123 JOHN DOE  *NEW*\r\n", "phone log line %r" % line)
        before = node.read("PHONE.LOG")

        # A number the lockout list locks out: never answered, the phone rings
        # out, and the call is recorded as a refused one, in all three places.
        bbs_before = node.read("BBS.LOG")
        got = call(node, [b"DATE = 1222", b"TIME = 1031", b"NMBR = 6135550199",
                          b"NAME = PRANKSTER"], stays_silent, answered=False)
        check(got == b"", "the caller received %r" % got)
        summary = b'12/22 10:31 613-555-0199 PRANKSTER  *LOCK* "BAD" *NOT ANSWERED*'
        line = phone_log_line(node, before)
        check(line == b"DATE = 1222\xffTIME = 1031\xffNAME = PRANKSTER\xff6135550199"
              b"\xdb" + summary[12:] + b"\r\n", "phone log line %r" % line)
        check(node.read("BBS.LOG") == bbs_before + b"\r\n" + summary,
              "BBS log %r" % node.read("BBS.LOG")[len(bbs_before):])
        mailbox = node.read("dosdevices/int65")
        check(mailbox[3:3 + len(summary) + 1] == summary + b"\x00", "mailbox %r" % mailbox[:80])
        before = node.read("PHONE.LOG")

        # A number it only warns of: answered, and screened as without the
        # option, its message to the caller.
        got = call(node, [b"DATE = 1222", b"TIME = 1034", b"NMBR = 6135550177",
                          b"NAME = WATCHED"], with_caller_state(answers_probe))
        check(after_connect(got).startswith(PROBE), "first bytes %r" % got[:40])
        check(b"We are watching you." in got, "warning message not sent: %r" % got[-300:])
        check(b"BBS HERE" in got, "the BBS did not run on the line: %r" % got[-200:])
        line = phone_log_line(node, before)
        check(line == b"DATE = 1222\xffTIME = 1034\xffNAME = WATCHED\xff6135550177"
              b'\xdb613-555-0177 WATCHED  *WARN* "WATC" *NEW*\r\n', "phone log line %r" % line)
        before = node.read("PHONE.LOG")

        # A blocked number: mgetty runs the capture at once, without a name.
        got = call(node, [b"DATE = 1222", b"TIME = 1032", b"NMBR = P"],
                   with_caller_state(answers_probe))
        # The example's CALLBLOK.CID in place of the built-in warning.
        message = node.read("TEXT/CALLBLOK.CID").split(b"\r\n")[0]
        check(message and message in got, "call-block message not sent: %r" % got[-300:])
        line = phone_log_line(node, before)
        check(line == b"DATE = 1222\xffTIME = 1032\xffNMBR = P\xdb*CALL-BLOCK*\r\n",
              "phone log line %r" % line)
        before = node.read("PHONE.LOG")

        # With blocked in the list as well, a blocked number rings out.
        config = node.machine.path("/etc/mgetty/mgetty.config")
        with open(config) as f:
            text = f.read()
        check("--refuse=locked " in text, "the README's cnd-program has no --refuse=locked")
        with open(config, "w") as f:
            f.write(text.replace("--refuse=locked ", "--refuse=locked,blocked "))
        got = call(node, [b"DATE = 1222", b"TIME = 1035", b"NMBR = P"],
                   stays_silent, answered=False)
        check(got == b"", "the caller received %r" % got)
        line = phone_log_line(node, before)
        check(line == b"DATE = 1222\xffTIME = 1035\xffNMBR = P\xdb*CALL-BLOCK* *NOT ANSWERED*\r\n",
              "phone log line %r" % line)
        with open(config, "w") as f:
            f.write(text)
        before = node.read("PHONE.LOG")

        # The caller hangs up at the countdown: the loss is logged.
        call(node, [b"DATE = 1222", b"TIME = 1033", b"NMBR = 6135550123",
                    b"NAME = JOHN DOE"], with_caller_state(hangs_up_at_the_countdown))
        line = phone_log_line(node, before)
        check(line == b"DATE = 1222\xffTIME = 1033\xffNAME = JOHN DOE\xff6135550123"
              b"\xdb613-555-0123 JOHN DOE  *NEW* *LOST CD*\r\n", "phone log line %r" % line)
        check(node.read("BBS.LOG").endswith(b"\r\n12/22 10:33 613-555-0123 JOHN DOE  *NEW* *LOST CD*"),
              "BBS log %r" % node.read("BBS.LOG"))
    finally:
        node.machine.close()


def test_calls_behind_mgetty():
    run_calls()


def test_installing_beside_a_bbs_stands_alone():
    """The example of "Installing beside a BBS", pasted on a fresh machine,
    makes the user and an installation that is the user's and closed to
    others (the setup screen saved as it opens), and the guide's step 1 after
    it makes node 1 without adduser finding the BBS's folder not the user's."""
    machine = guide.GuideMachine()
    try:
        code, screen = machine.run_in_terminal(
            guide.indented_block_after("with its modem on\n`/dev/ttyS1`:"),
            keys=[b"S"], ready=b"SELECT OPTION:")
        shown = guide.plain(screen).decode(errors="replace")
        check(code == 1 and "Configuration File Saved!" in shown,
              "the example ended with %d: %r" % (code, shown[-400:]))
        check("belong" not in shown.lower(), "adduser complained: %r" % shown)
        with open(machine.path("/etc/passwd")) as f:
            bbs = [line.split(":") for line in f if line.startswith("bbs:")]
        check(len(bbs) == 1, "no user bbs")
        for path in ("/srv/bbs", "/srv/bbs/ringsec", "/srv/bbs/ringsec/RINGSEC.CFG"):
            check(os.stat(machine.path(path)).st_uid == int(bbs[0][2]), "%s is not bbs's" % path)
        # Closed to the machine's other users, who could otherwise hold its
        # files locked.
        mode = os.stat(machine.path("/srv/bbs")).st_mode
        check(mode & 0o007 == 0, "/srv/bbs is open to others: %o" % mode)
        output = machine.run_step(guide.guide_file("1."))
        # (The user is there already, which adduser says, and that its home is.)
        check("belong" not in output.lower(), "step 1 after the example: %r" % output)
    finally:
        machine.close()


def shipped_files():
    """The example's files in docs/ that name, in their first two lines, the
    path they are installed at: that path -> the file's text."""
    docs = os.path.join(guide.HERE, "..", "..", "docs")
    shipped = {}
    for name in sorted(os.listdir(docs)):
        if name.endswith((".1", ".in")) or name == "copyright":
            continue
        with open(os.path.join(docs, name), encoding="utf-8") as f:
            text = f.read()
        for line in text.splitlines()[:2]:
            if line.startswith("# /"):
                shipped[line[2:]] = (name, text)
    return shipped


def test_readme_shows_the_example_files():
    """Every file that the README shows is one the example ships, byte for
    byte, and every one it ships is shown; the example's own README creates
    the BBS's user as the README does."""
    docs = os.path.join(guide.HERE, "..", "..", "docs")
    adduser = [line for line in guide.guide_file("1.").splitlines() if line.startswith("adduser ")]
    with open(os.path.join(docs, "examples.README")) as f:
        example_readme = f.read().splitlines()
    check(len(adduser) == 1 and "    " + adduser[0] in example_readme,
          "the example's README does not create the user as the README does: %r" % adduser)
    shipped = shipped_files()
    shown = set()
    for block in guide.guide_blocks():
        for line in block.splitlines()[:2]:
            if line.startswith("# /"):
                path = line[2:]
                check(path in shipped, "the README shows %s, which docs/ does not ship" % path)
                check(block == shipped[path][1], "the README's %s is not docs/%s"
                      % (path, shipped[path][0]))
                shown.add(path)
    check(shown == set(shipped), "the README does not show %s" % sorted(set(shipped) - shown))


if __name__ == "__main__":
    tests = [test_readme_shows_the_example_files]
    if os.geteuid() != 0:
        print("skipped: the guide's steps and mgetty need root (private mounts, adduser)")
    elif not (os.path.exists(MGETTY) and all(shutil.which(p) for p in
                                             ("unshare", "setpriv", "adduser", "cmake"))):
        print("skipped: mgetty, unshare, setpriv, adduser or cmake is not installed")
    else:
        tests += [test_installing_beside_a_bbs_stands_alone, test_calls_behind_mgetty]
    harness.main(tests)
