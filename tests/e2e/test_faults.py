#!/usr/bin/env python3
"""The built program under faults: the caller hanging up at every point
where input is polled and while text is sent, a phone log locked by the
capture program, a user file growing during the scan, a truncated mailbox,
an unreadable configuration. Full disks and odd files are in
test_file_faults.py, the console's faults in test_console_faults.py."""

import os
import shutil
import threading
import time

from harness import (BIN, Caller, Installation, REPORT, Run, check, held_locked, main,
                     run_without_terminal, users_bbs)

SUMMARY = b"12/22 10:30 613-555-0123 JOHN DOE  *NEW*"


def com_call_hanging_up(when):
    """A COM1 call whose caller hangs up once `when(received)` holds."""
    with Installation(modem_port=1) as inst:
        inst.write("BBS.LOG", b"")
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        caller = Caller(inst)
        try:
            run = Run(inst)
            code = run.wait(60, caller=caller, until=lambda r: when(caller.received),
                            then=lambda r: caller.hang_up())
            return code, inst.read("BBS.LOG"), inst.read("PHONE.LOG")
        finally:
            caller.close()


def test_hang_up_mid_banner():
    code, bbs, phone = com_call_hanging_up(lambda got: len(got) > 10)
    check(code == 1, "exit code %r" % code)
    check(bbs == b"\r\n" + SUMMARY + b" *LOST CD*", "BBS log %r" % bbs)
    check(phone == REPORT + b"\xdb" + SUMMARY[12:] + b" *LOST CD*\r\n", "phone log %r" % phone)


def test_hang_up_at_the_first_tick():
    code, bbs, _ = com_call_hanging_up(lambda got: b"20]:" in got)
    check(code == 1, "exit code %r" % code)
    check(bbs == b"\r\n" + SUMMARY + b" *LOST CD*", "BBS log %r" % bbs)


def test_hang_up_at_the_last_tick():
    code, bbs, _ = com_call_hanging_up(lambda got: b"01]:" in got)
    check(code == 1, "exit code %r" % code)
    check(bbs == b"\r\n" + SUMMARY + b" *LOST CD*", "BBS log %r" % bbs)


def local_call_with_enter(inst, timeout=60):
    run = Run(inst)
    return run.wait(timeout, until=lambda r: b"Hit the" in r.screen, then=lambda r: r.type(b"\r"))


def test_phone_log_locked_by_the_capture_program():
    with Installation() as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        with held_locked(inst.path("PHONE.LOG")):
            run = Run(inst)
            code = run.wait(20)
        check(code == 1, "exit code %r" % code)
        check("Couldn't open 2nd LOG File! (PHONE.LOG)" in run.text(), "screen %r" % run.text())
        check(inst.read("BBS.LOG") == b"\r\n", "BBS log %r" % inst.read("BBS.LOG"))
        check(inst.read("PHONE.LOG") == REPORT + b"\r\n", "phone log changed")


def test_user_file_growing_during_the_scan():
    with Installation() as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        filler = users_bbs([(b"FILLER", b"F", b"613-555-1111", b"01-01-26", b"00:00")] * 200)
        inst.write("USERS/USERS.BBS", filler +
                   users_bbs([(b"JOHN DOE", b"JD", b"613-555-0123", b"12-20-26", b"21:40")]))
        stop = threading.Event()

        def append():
            with open(inst.path("USERS/USERS.BBS"), "ab") as f:
                while not stop.is_set():
                    f.write(filler[:1016 * 10] + b"\x07" * 300)  # whole and partial records
                    f.flush()
                    time.sleep(0.001)

        writer = threading.Thread(target=append)
        writer.start()
        try:
            code = local_call_with_enter(inst)
        finally:
            stop.set()
            writer.join()
        check(code in (0, 1), "exit code %r" % code)
        bbs = inst.read("BBS.LOG")
        check(bbs.startswith(b"\r\n12/22 10:30 613-555-0123 JOHN DOE  JOHN DOE (JD)"), "BBS log %r" % bbs)


def test_mailbox_truncated_to_ten_bytes():
    with Installation() as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        inst.write("mailbox", b"\xfa\xce" + b"\0" * 8)
        os.symlink(inst.path("mailbox"), inst.path("dosdevices/int65"))
        code = local_call_with_enter(inst)
        check(code == 0, "exit code %r" % code)
        check(inst.read("mailbox") == b"\xfa\xce" + b"\0" * 8, "the mailbox was touched")


def test_mailbox_receives_the_summary():
    with Installation() as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        inst.write("mailbox", b"\xfa\xce\x05" + b"\xee" * 297)
        os.symlink(inst.path("mailbox"), inst.path("dosdevices/int65"))
        code = local_call_with_enter(inst)
        check(code == 0, "exit code %r" % code)
        area = inst.read("mailbox")
        check(area[:3] == b"\xfa\xce\x05", "signature or third byte changed")
        check(area[3:3 + len(SUMMARY) + 1] == SUMMARY + b"\0", "mailbox %r" % area[:60])
        check(len(area) == 300, "the mailbox changed size")


def test_unreadable_configuration():
    if os.geteuid() != 0:
        print("skipped: needs root to run as another user")
        return
    with Installation() as inst:
        binary = inst.path("ringsec")
        shutil.copy(BIN, binary)
        os.chmod(binary, 0o755)
        os.chmod(inst.path("RINGSEC.CFG"), 0)
        out = run_without_terminal(
            inst.dir, binary=binary, timeout=20, capture_output=True,
            privileges=["--reuid=65534", "--regid=65534", "--clear-groups"])
        check(out.returncode == 1, "exit code %r" % out.returncode)
        check(b"Could not find configuration file RINGSEC.CFG!" in out.stdout,
              "output %r" % out.stdout)
        check(sorted(os.listdir(inst.dir)) == ["RINGSEC.CFG", "dosdevices", "ringsec"],
              "a file was created")


if __name__ == "__main__":
    main([test_hang_up_mid_banner, test_hang_up_at_the_first_tick, test_hang_up_at_the_last_tick,
          test_phone_log_locked_by_the_capture_program,
          test_user_file_growing_during_the_scan, test_mailbox_truncated_to_ten_bytes,
          test_mailbox_receives_the_summary, test_unreadable_configuration])
