#!/usr/bin/env python3
"""Files that a DOS door never met: writes cut short by the file-size limit
and by a disk that fills up (a small tmpfs in a private mount namespace, as
root), and a FIFO or a link to /dev/zero in the place of each configured
file. The logs keep whole records, the next call is screened normally, and
no run waits longer than it must."""

import errno
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

from capture import append_report
from harness import Installation, REPORT, Run, check, check_console_restored, main, program

SUMMARY = b"12/22 10:30 613-555-0123 JOHN DOE  *NEW*"
REPORT_2 = b"TIME: 12-22 10:45\xffCALLER NAME: JANE ROE\xffCALLER NUMBER: 5550124"
SUMMARY_2 = b"12/22 10:45 613-555-0124 JANE ROE  *NEW*"
UNREAD_LIST = b"12/22 10:30 613-555-0123 JOHN DOE  *RINGSEC.DAT UNREADABLE*"
# The probe's two seconds, the countdown's first tick and the last second.
CALL_WAITS = 2 + 1 + 1


def local_call(inst, before_exec=None, wrapper=()):
    """A LOCAL call with ENTER typed at the prompt; the run and its code."""
    run = Run(inst, before_exec=before_exec, wrapper=wrapper)
    code = run.wait(40, until=lambda r: b"Hit the" in r.screen, then=lambda r: r.type(b"\r"))
    check_console_restored(run)
    return run, code


def logs_of(bbs_before, phone_before):
    """A report line ending in CR LF at the end of a phone log of exactly the
    given length, and a BBS log of exactly the given length."""
    tail = REPORT + b"\r\n"
    phone = b"E" * (phone_before - len(tail) - 3) + b"\xdb\r\n" + tail
    bbs = b"\r\n" + b"O" * (bbs_before - 2)
    return bbs, phone


def marked_used(phone):
    """The phone log whose report (its last line, ending in CR LF) could not
    take its annotation: the mark alone, in place over the CR."""
    return phone[:-2] + b"\xdb\n"


def calls_after_a_failed_write(inst, bbs, phone, first_call, reason):
    """The first call's writes fail: both logs are as they were before them
    (the BBS log keeps the opening line end, which fitted), but for the mark
    that still makes the report a used one; the failure is on the screen, the
    call keeps its code. The next call, with room again, is screened and
    recorded normally."""
    run, code = first_call()
    check(code == 0, "exit code %r" % code)
    screen = run.text()
    for which, path in (("1st", "BBS.LOG"), ("2nd", "PHONE.LOG")):
        message = "Couldn't write %s LOG File! (%s: %s)" % (which, path, reason)
        check(message in screen, "no %r on the screen: %r" % (message, screen[-600:]))
    bbs_after = inst.read("BBS.LOG")
    check(bbs_after == bbs + b"\r\n", "BBS log ends %r" % bbs_after[-60:])
    check(inst.read("PHONE.LOG") == marked_used(phone),
          "phone log ends %r" % inst.read("PHONE.LOG")[-60:])
    phone = marked_used(phone)

    append_report(inst.path("PHONE.LOG"), REPORT_2)
    run, code = local_call(inst)
    check(code == 0, "next call: exit code %r" % code)
    check(inst.read("BBS.LOG") == bbs_after + b"\r\n" + SUMMARY_2,
          "next call: BBS log ends %r" % inst.read("BBS.LOG")[-60:])
    check(inst.read("PHONE.LOG") == phone + REPORT_2 + b"\xdb" + SUMMARY_2[12:] + b"\r\n",
          "next call: phone log ends %r" % inst.read("PHONE.LOG")[-80:])


def test_file_size_limit():
    with Installation() as inst:
        bbs, phone = logs_of(1000, 1000)
        inst.write("BBS.LOG", bbs)
        inst.write("PHONE.LOG", phone)

        # As a shell starts it: the signal of the limit at its default.
        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1010, 1010))

        calls_after_a_failed_write(inst, bbs, phone, lambda: local_call(inst, limited),
                                   os.strerror(errno.EFBIG))


def small_disk_calls(folder):
    """Runs inside a private mount namespace: a 64 KB tmpfs over `folder`
    holds the installation, filled up to its last page."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "ringsec-test", folder],
                   check=True)
    tempfile.tempdir = folder
    with Installation() as inst:
        # Each log fills its last page: the BBS log has room for the opening
        # line end and no more, the phone log none beyond its report's CR LF.
        bbs, phone = logs_of(4094, 8192)
        inst.write("BBS.LOG", bbs)
        inst.write("PHONE.LOG", phone)
        fill_disk(inst)

        def first_call():
            try:
                return local_call(inst)
            finally:
                os.unlink(inst.path("FILLER"))

        calls_after_a_failed_write(inst, bbs, phone, first_call, os.strerror(errno.ENOSPC))


def fill_disk(inst):
    """Fills the disk of the installation up to its last page."""
    filler = os.open(inst.path("FILLER"), os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while True:
            os.write(filler, b"\0" * 4096)
    except OSError as exc:
        check(exc.errno == errno.ENOSPC, "filling: %r" % exc)
    finally:
        os.close(filler)


CAPTURE = os.environ.get("RINGSEC_CAPTURE_BIN") or program("ringsec-capture")
CALLER_A = ("5550123", "CALLER A")
CALLER_B = ("5550124", "CALLER B")  # locked in RINGSEC.DAT


def capture(inst, caller):
    """The real capture, as mgetty runs it for a ringing call."""
    number, name = caller
    env = dict(os.environ, CALL_DATE="1222", CALL_TIME="1030")
    out = subprocess.run([CAPTURE, "--dir", inst.dir, "ttyS0", number, name, "2", ""], env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    check(out.returncode == 0, "capture exit code %r" % out.returncode)
    return out.stderr.decode(errors="replace")


def captured_with_a_full_disk():
    """Caller A's report captured, as the last line of a phone log that then
    fills its last page to the byte; then the disk fills up. The
    installation and the phone log's bytes before A's report."""
    with Installation() as dry:
        dry.write("PHONE.LOG", b"")
        capture(dry, CALLER_A)
        line_a = dry.read("PHONE.LOG")
    inst = Installation()
    inst.write("RINGSEC.DAT", b"     613-555-0124\r\n")
    inst.write("BBS.LOG", b"\r\nan earlier record")
    done = b"\xdb *NEW*\r\n"
    earlier = b"E" * (8192 - len(line_a) - len(done)) + done
    inst.write("PHONE.LOG", earlier)
    said = capture(inst, CALLER_A)
    check(inst.read("PHONE.LOG") == earlier + line_a, "A not captured: %r" % said)
    fill_disk(inst)
    return inst, earlier + line_a[:-2] + b"\xdb\n"


def next_run_refuses_without_showing_a(inst, marked):
    """Whoever presses ENTER: the report is a used one, and A is not shown."""
    run, code = local_call(inst)
    screen = run.text()
    check(code == 1, "the next run let the caller on (exit %r): %r" % (code, screen[-600:]))
    check("Last Caller info not saved in logs!" in screen, "next run: %r" % screen[-600:])
    check("CALLER A" not in screen and "CALLING FROM" not in screen,
          "the next run took A's report: %r" % screen[-600:])
    check(inst.read("PHONE.LOG") == marked, "next run: phone log ends %r"
          % inst.read("PHONE.LOG")[-80:])


def previous_caller_calls(folder):
    """Runs inside a private mount namespace: a 64 KB tmpfs over `folder`.
    A's report is never taken for B's call, a locked number, whether A's
    call could not annotate it or never came to ringsec."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "ringsec-test", folder],
                   check=True)
    tempfile.tempdir = folder

    # A's call cannot write its annotation; B's capture finds no room.
    inst, marked = captured_with_a_full_disk()
    try:
        run, code = local_call(inst)
        check(code == 0, "A's call: exit code %r" % code)
        message = "Couldn't write 2nd LOG File! (PHONE.LOG: %s)" % os.strerror(errno.ENOSPC)
        check(message in run.text(), "A's call: %r" % run.text()[-600:])
        check(inst.read("PHONE.LOG") == marked,
              "after A's call: phone log ends %r" % inst.read("PHONE.LOG")[-80:])
        said = capture(inst, CALLER_B)
        check("No space left on device; no report captured" in said, "B's capture: %r" % said)
        check("marked" not in said, "B's capture: %r" % said)
        next_run_refuses_without_showing_a(inst, marked)
    finally:
        inst.close()

    # A hung up before the answer, so ringsec never ran for A: B's capture,
    # which finds no room, marks A's report itself.
    inst, marked = captured_with_a_full_disk()
    try:
        said = capture(inst, CALLER_B)
        check("its last report is marked as used" in said, "B's capture: %r" % said)
        check(inst.read("PHONE.LOG") == marked,
              "after B's capture: phone log ends %r" % inst.read("PHONE.LOG")[-80:])
        next_run_refuses_without_showing_a(inst, marked)
    finally:
        inst.close()


SMALL_DISK_SCENARIOS = {"calls": small_disk_calls, "previous-caller": previous_caller_calls}


def on_small_disk(scenario):
    """Runs this script's `scenario` as root in a private mount namespace."""
    if os.geteuid() != 0:
        print("skipped: mounting a small tmpfs in a private mount namespace needs root")
        return
    if shutil.which("unshare") is None or subprocess.run(
            ["unshare", "-m", "true"], capture_output=True).returncode != 0:
        print("skipped: no private mount namespace here (unshare -m fails)")
        return
    folder = tempfile.mkdtemp(prefix="ringsec-small-disk-")
    try:
        out = subprocess.run(
            ["unshare", "-m", "--propagation", "private", sys.executable,
             os.path.abspath(__file__), "--on-small-disk", scenario, folder],
            capture_output=True, timeout=180)
    finally:
        os.rmdir(folder)
    check(out.returncode == 0, "on the small disk: %s%s" % (out.stdout.decode(errors="replace"),
                                                           out.stderr.decode(errors="replace")))


def test_disk_filling_up():
    on_small_disk("calls")


def test_full_disk_never_lets_on_the_previous_caller():
    on_small_disk("previous-caller")


# A FIFO or a link to /dev/zero in the place of each configured file. Each
# row: the file, what the run shows, its exit code, the BBS and phone logs
# afterwards (None: as before the run), and the waits it must take.
PLACES = [
    ("RINGSEC.CFG", "Could not find configuration file RINGSEC.CFG!", 1, None, None, 0),
    # A lockout list that is there but cannot be read may hold the caller's
    # lock: the call is turned away.
    ("RINGSEC.DAT", "Couldn't find RINGSEC.DAT!", 1, b"\r\n" + UNREAD_LIST, UNREAD_LIST,
     CALL_WAITS),
    ("USERS/USERS.BBS", 'Couldn\'t find userfile at "USERS\\USERS.BBS"!', 0, b"\r\n" + SUMMARY,
     SUMMARY, CALL_WAITS),
    # A warning entry whose message file is in the way; the alarm takes 1.2 s.
    ("TEXT/CALLPEST.CID", "Searching...", 0,
     b"\r\n" + SUMMARY[:-7] + b'  *WARN* "PEST" (File Not Found!) *NEW*',
     SUMMARY[:-7] + b'  *WARN* "PEST" (File Not Found!) *NEW*', CALL_WAITS + 1.2),
    ("c/RA/DBASE.OLD", "Searching...", 0, b"\r\n" + SUMMARY, SUMMARY, CALL_WAITS),
    ("BBS.LOG", "Couldn't open 1st LOG File! (BBS.LOG)", 1, None, None, 0),
    ("PHONE.LOG", "Couldn't open 2nd LOG File! (PHONE.LOG)", 1, b"\r\n", None, 0),
]


def test_fifo_or_endless_device_in_a_files_place():
    for name, shown, code_wanted, bbs_wanted, summary_wanted, waits in PLACES:
        for kind in ("fifo", "/dev/zero"):
            with Installation() as inst:
                inst.write("PHONE.LOG", REPORT + b"\r\n")
                inst.write("BBS.LOG", b"")
                os.makedirs(inst.path("c/RA"))
                os.symlink(inst.path("c"), inst.path("dosdevices/c:"))
                if name == "TEXT/CALLPEST.CID":
                    inst.write("RINGSEC.DAT", b"PEST!613-555\r\n")
                place = inst.path(name)
                os.makedirs(os.path.dirname(place), exist_ok=True)
                if os.path.lexists(place):
                    os.unlink(place)
                if kind == "fifo":
                    os.mkfifo(place)
                else:
                    os.symlink("/dev/zero", place)
                case = "%s as %s" % (name, kind)
                run, code = local_call(inst)
                elapsed = run.ended - run.started
                check(code == code_wanted, "%s: exit code %r" % (case, code))
                check(shown in run.text(), "%s: no %r on %r" % (case, shown, run.text()[-400:]))
                check(elapsed <= waits + 1, "%s: ended after %.1f s" % (case, elapsed))
                if name != "BBS.LOG":
                    bbs = inst.read("BBS.LOG")
                    check(bbs == (bbs_wanted or b""), "%s: BBS log %r" % (case, bbs))
                if name != "PHONE.LOG":
                    phone = inst.read("PHONE.LOG")
                    wanted = REPORT + b"\r\n"
                    if summary_wanted is not None:
                        wanted = REPORT + b"\xdb" + summary_wanted[12:] + b"\r\n"
                    check(phone == wanted, "%s: phone log %r" % (case, phone))
                check(os.path.lexists(place) and not os.path.isfile(place),
                      "%s: replaced by a file" % case)


def test_lockout_list_that_fails_to_read():
    """RINGSEC.DAT opens, but its reads fail (a disk error, faked by strace):
    a list not read to its end may hold the caller's lock, so the call is
    turned away, and the sysop is told why."""
    if shutil.which("strace") is None:
        print("strace missing: the read error is not tried")
        return
    with Installation() as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        inst.write("BBS.LOG", b"")
        inst.write("RINGSEC.DAT", b"PEST!613-555-0199\r\n")
        tracer = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", inst.path("RINGSEC.DAT"),
                  "-e", "trace=pread64,read", "-e", "inject=pread64,read:error=EIO", "--"]
        run, code = local_call(inst, wrapper=tracer)
        shown = "Couldn't read RINGSEC.DAT! (Input/output error)"
        check(code == 1, "exit code %r: %r" % (code, run.text()[-400:]))
        check(shown in run.text(), "no %r on %r" % (shown, run.text()[-400:]))
        check(inst.read("BBS.LOG") == b"\r\n" + UNREAD_LIST, "BBS log %r" % inst.read("BBS.LOG"))
        check(inst.read("PHONE.LOG") == REPORT + b"\xdb" + UNREAD_LIST[12:] + b"\r\n",
              "phone log %r" % inst.read("PHONE.LOG"))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--on-small-disk"]:
        try:
            SMALL_DISK_SCENARIOS[sys.argv[2]](sys.argv[3])
        except Exception as exc:  # noqa: BLE001 - the outer test reports it
            import traceback
            traceback.print_exc()
            sys.exit(1)
        sys.exit(0)
    main([test_file_size_limit, test_disk_filling_up, test_full_disk_never_lets_on_the_previous_caller,
          test_fifo_or_endless_device_in_a_files_place, test_lockout_list_that_fails_to_read])
