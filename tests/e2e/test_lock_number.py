#!/usr/bin/env python3
"""ringsec-lock on real lists and real calls: the last call's number
locked before the earlier prefix warning that applied to it, its next call
refused by ringsec and, with ringsec-capture --refuse=locked, never
answered; a duplicate, an unterminated last line, a Ctrl-Z and a pattern
of 10 characters; an entry taken out; the list shared through a link and
replaced where it leads, as the installation's owner when started as
root; a SIGTERM while another program holds the list ends the wait and
changes nothing, and one during the replacement waits for it to be whole."""

import fcntl
import os
import shutil
import signal
import subprocess
import time

import harness
from guide import free_id
from harness import Installation, check, command, main
from sysop_tools import LOCK_BIN, call, capture, ringsec_lock, ringsec_log, set_written

WARNING = b"DEMO!613-555-0 the demo's numbers\r\n"


def test_the_last_caller_locked_and_the_next_call_refused():
    with Installation(modem_port=1) as inst:
        inst.write("RINGSEC.DAT", WARNING)
        inst.write("PHONE.LOG", b"")
        inst.write("TEXT/CALLBAD.CID", b"Not again.\r\n")
        check(capture(inst, "6135550199", "PRANKSTER", "1000") == 0, "capture")
        code, _ = call(inst, "enter")
        check(code == 0, "the warned caller was not let on: %r" % code)

        code, out, err = ringsec_lock(inst, "--code", "BAD", "--note", "called at 3 am", "last")
        check(code == 0 and err == "", "ringsec-lock last: %r %r" % (code, err))
        check(inst.read("RINGSEC.DAT") == b"BAD  613-555-0199 called at 3 am\r\n" + WARNING,
              "list %r" % inst.read("RINGSEC.DAT"))
        check(inst.read("RINGSEC.BAK") == WARNING, "backup %r" % inst.read("RINGSEC.BAK"))
        for said in ("the last call in the BBS log: 12/22 10:00 613-555-0199 PRANKSTER  *WARN* "
                     "\"DEMO\" (File Not Found!) *NEW*",
                     "RINGSEC.DAT line 1: lock \"BAD\" for the number 613-555-0199, note "
                     "\"called at 3 am\"",
                     "it stands before line 1 (warning \"DEMO\", 613-555-0???), now line 2, which "
                     "would otherwise apply to it",
                     "message file: TEXT\\CALLBAD.CID (%s/TEXT/CALLBAD.CID), shown to the caller"
                     % os.path.realpath(inst.dir),
                     "  lockout list: RINGSEC.DAT line 1 applies: lock \"BAD\", message file "
                     "TEXT\\CALLBAD.CID shown",
                     "  result: refused (a lockout entry locks the number out): ringsec hangs up "
                     "and exits 1; behind mgetty with ringsec-capture --refuse=locked the call is "
                     "never answered"):
            check(said in out.splitlines(), "not said: %r in:\n%s" % (said, out))

        check(capture(inst, "6135550199", "PRANKSTER", "1001") == 0, "capture")
        code, received = call(inst, "silent")
        check(code == 1 and b"Not again." in received, "not refused: %r %r" % (code, received[-200:]))
        check(capture(inst, "6135550199", "PRANKSTER", "1002", refuse="locked") == 1,
              "answered before it rang out")
        set_written(inst.path("BBS.LOG"), 2026, 12, 23)
        code, out, _ = ringsec_log(inst, "--number", "613-555-0199")
        check(out.splitlines()[1:] == [
            "2026-12-22 10:01  613-555-0199  PRANKSTER         locked \"BAD\"",
            "2026-12-22 10:02  613-555-0199  PRANKSTER         not answered: locked \"BAD\""],
            "the log: %r" % out)


def lock(inst, before, *args):
    """ringsec-lock on a list of `before`; exit, output, the list after."""
    inst.write("RINGSEC.DAT", before)
    if inst.exists("RINGSEC.BAK"):
        os.unlink(inst.path("RINGSEC.BAK"))
    code, out, err = ringsec_lock(inst, *args)
    return code, out + err, inst.read("RINGSEC.DAT")


def test_duplicates_open_last_lines_ctrl_z_and_patterns_that_never_match():
    with Installation() as inst:
        # The same lock applies already: nothing is written at all.
        code, out, after = lock(inst, b"BAD  613-555-0199\r\n", "--code", "BAD", "6135550199")
        check(code == 0 and after == b"BAD  613-555-0199\r\n" and not inst.exists("RINGSEC.BAK"),
              "duplicate: %r %r" % (code, after))
        check("RINGSEC.DAT line 1 (lock \"BAD\", 613-555-0199) applies to 613-555-0199 already: "
              "nothing added" in out, out)

        # The last line had no line end: it gets one, and is read from now on.
        code, out, after = lock(inst, b"     416-555-6666", "613-555-0123")
        check(code == 0 and after == b"     416-555-6666\r\n     613-555-0123\r\n", "open: %r" % after)
        check("RINGSEC.DAT line 1 had no line end, so no call ever read it: it gets one, and "
              "applies from now on: line 1 (lock \"\", 416-555-6666)" in out, out)

        # What follows a Ctrl-Z is never read, and stays as it is.
        code, out, after = lock(inst, WARNING + b"\x1aold entries\r\n", "416-555-6666")
        check(code == 0 and after == WARNING + b"     416-555-6666\r\n\x1aold entries\r\n",
              "ctrl-z: %r" % after)
        check("RINGSEC.DAT has a Ctrl-Z at byte 35, which ends it for every reader: what follows "
              "is kept as it stands" in out, out)

        # A pattern of 10 characters would never match: refused, nothing written.
        code, out, after = lock(inst, WARNING, "613-555-01")
        check(code == 2 and after == WARNING and not inst.exists("RINGSEC.BAK"), "ten: %r" % code)
        check("never matches" in out and "613-555-01??" in out, out)
        # A warning for a number locked before takes the lock's place, and
        # the tool says that the lock's line now never applies.
        code, out, after = lock(inst, b"     416-555-6666\r\n", "--warn", "416-555-6666")
        check(code == 0 and after == b"    !416-555-6666\r\n     416-555-6666\r\n", "warn: %r" % after)
        check("line 2 now never applies: this entry matches every number it matches"
              in out.splitlines(), out)

        # A code that is too long is named, not the number.
        code, out, after = lock(inst, WARNING, "--code", "TOOLONG", "416-555-7777")
        check(code == 2 and after == WARNING, "code: %r" % code)
        check(out.startswith('ringsec-lock: --code "TOOLONG": a code has at most four characters'),
              out)

        code, out, after = lock(inst, WARNING + b"BAD  613-555-0199\r\nBAD  613-555-0199 again\r\n",
                                "--remove", "613-555-0199")
        check(code == 0 and after == WARNING, "remove: %r %r" % (code, after))
        code, out, after = lock(inst, WARNING, "--remove", "613-555-0199")
        check(code == 1 and after == WARNING and "applies to some of its numbers" in out, out)

        code, out, _ = lock(inst, WARNING + b"     613-555-0199\r\n     613-555-01\r\n\r\nX", "--list")
        check(code == 0 and out.splitlines() == [
            "line 1: warning \"DEMO\", every number that begins 613-555-0, note \"the demo's numbers\"; "
            "message file TEXT\\CALLDEMO.CID (%s/TEXT/CALLDEMO.CID) missing" % os.path.realpath(inst.dir),
            "line 2: lock \"\", the number 613-555-0199; never applies: line 1 (warning \"DEMO\", "
            "613-555-0???) comes first and matches every number this one matches",
            "line 3: lock \"\", \"613-555-01\": never matches: the pattern has 10 characters before "
            "the line end, which is compared with the number's character 11",
            "line 4: blank: passed over",
            "line 5: no line end: never read (ringsec-lock gives it one at its next change of the "
            "list)"], out)


def test_a_list_shared_through_a_link_replaced_where_it_leads():
    with Installation() as inst:
        shared = inst.path("shared")
        os.makedirs(shared)
        node = inst.path("node")
        shutil.copytree(inst.dir, node, ignore=shutil.ignore_patterns("shared", "node"))
        with open(os.path.join(shared, "RINGSEC.DAT"), "wb") as f:
            f.write(WARNING)
        os.chmod(os.path.join(shared, "RINGSEC.DAT"), 0o640)
        os.symlink("../shared/RINGSEC.DAT", os.path.join(node, "RINGSEC.DAT"))
        owner = None
        if os.geteuid() == 0:
            # Started as root, the tool becomes the installation's owner.
            owner = free_id()
            for path in (inst.dir, shared, os.path.join(shared, "RINGSEC.DAT")):
                os.chown(path, owner, owner)
            for top, dirs, files in os.walk(node):
                for name in [top] + [os.path.join(top, n) for n in dirs + files]:
                    os.lchown(name, owner, owner)
        node_inst = Installation.__new__(Installation)
        node_inst.dir = node
        if owner is None:
            code, out, err = ringsec_lock(node_inst, "613-555-0199")
        else:
            # On a machine whose user database knows the owner.
            done = harness.run_with_accounts([("ringlock", owner, owner)],
                                             harness.command(["613-555-0199"], LOCK_BIN), node)
            code, out, err = done.returncode, done.stdout.decode(), done.stderr.decode()
        check(code == 0 and err == "", "exit %r: %r %r" % (code, out, err))
        check(os.path.islink(os.path.join(node, "RINGSEC.DAT")), "the link was replaced")
        with open(os.path.join(shared, "RINGSEC.DAT"), "rb") as f:
            check(f.read() == b"     613-555-0199\r\n" + WARNING, "shared list")
        with open(os.path.join(shared, "RINGSEC.BAK"), "rb") as f:
            check(f.read() == WARNING, "backup")
        st = os.stat(os.path.join(shared, "RINGSEC.DAT"))
        check(st.st_mode & 0o777 == 0o640, "mode %o" % st.st_mode)
        if owner is not None:
            check(st.st_uid == owner and st.st_gid == owner, "owner %d:%d" % (st.st_uid, st.st_gid))
        # No file of a replacement is left beside it.
        check(sorted(os.listdir(shared)) == ["RINGSEC.BAK", "RINGSEC.DAT"], os.listdir(shared))


def only_the_list_and_its_backup(inst, backup):
    names = sorted(n for n in os.listdir(inst.dir) if n.startswith("RINGSEC.")
                   and n != "RINGSEC.CFG")
    check(names == (["RINGSEC.BAK", "RINGSEC.DAT"] if backup else ["RINGSEC.DAT"]),
          "left beside the list: %r" % names)


def test_a_stop_ends_the_wait_for_a_held_list_and_changes_nothing():
    with Installation() as inst:
        inst.write("RINGSEC.DAT", WARNING)
        with open(inst.path("RINGSEC.DAT"), "rb") as node:
            fcntl.flock(node, fcntl.LOCK_SH)  # a node screening a call
            tool = subprocess.Popen(command(["613-555-0199"], LOCK_BIN), cwd=inst.dir,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, start_new_session=True)
            time.sleep(0.5)
            os.kill(tool.pid, signal.SIGTERM)
            started = time.monotonic()
            _, err = tool.communicate(timeout=10)
            took = time.monotonic() - started
        check(tool.returncode == -signal.SIGTERM, "exit %r: %r" % (tool.returncode, err))
        check(took < 1.0, "the stop waited %.2f s for the list" % took)
        check(b"stopped by a signal while RINGSEC.DAT was held by another program; nothing "
              b"changed" in err, "said %r" % err)
        check(inst.read("RINGSEC.DAT") == WARNING, "list %r" % inst.read("RINGSEC.DAT"))
        only_the_list_and_its_backup(inst, backup=False)


def syscall_of(pid):
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()[0]
    except (OSError, IndexError):
        return None


def test_a_stop_during_the_replacement_waits_for_it_to_be_whole():
    if shutil.which("strace") is None:
        print("  skipped: no strace")
        return
    from test_interrupted_locks import tracee_of
    with Installation() as inst:
        inst.write("RINGSEC.DAT", WARNING)
        # The new list's sync made to last, and the stop sent during it.
        argv = ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=fsync",
                "-e", "inject=fsync:delay_enter=1500000:when=1", "--"] + command(
                    ["613-555-0199"], LOCK_BIN)
        tool = subprocess.Popen(argv, cwd=inst.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        end = time.monotonic() + 20
        traced = tracee_of(tool.pid)
        while syscall_of(traced) != "74" and time.monotonic() < end:  # fsync
            time.sleep(0.01)
        check(time.monotonic() < end, "the tool never reached the list's sync")
        os.kill(traced, signal.SIGTERM)
        _, err = tool.communicate(timeout=20)
        check(tool.returncode == -signal.SIGTERM, "exit %r: %r" % (tool.returncode, err))
        check(inst.read("RINGSEC.DAT") == b"     613-555-0199\r\n" + WARNING,
              "list %r" % inst.read("RINGSEC.DAT"))
        check(inst.read("RINGSEC.BAK") == WARNING, "backup %r" % inst.read("RINGSEC.BAK"))
        only_the_list_and_its_backup(inst, backup=True)


if __name__ == "__main__":
    main([test_the_last_caller_locked_and_the_next_call_refused,
          test_duplicates_open_last_lines_ctrl_z_and_patterns_that_never_match,
          test_a_list_shared_through_a_link_replaced_where_it_leads,
          test_a_stop_ends_the_wait_for_a_held_list_and_changes_nothing,
          test_a_stop_during_the_replacement_waits_for_it_to_be_whole])
