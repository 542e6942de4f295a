#!/usr/bin/env python3
"""What the real ringsec-capture makes of what it is handed, and what ringsec
then makes of it: the modem's message read as fields (a software modem's,
with its fields without blanks, its empty lines and fields of its own,
before the first RING; a ZyXel's, its number before its name, lines ended
by CR alone), a telnet caller's address as the name of an out-of-area
call, outside bytes escaped in every message of the capture and of
ringsec; and, with a system log of the test's own in a private mount
namespace (as root), a line without caller ID said once for each run of
such calls, and the report or summary that a full disk cannot take kept in
the system log."""

import errno
import os
import subprocess
import tempfile

import private_mounts
from harness import (Installation, REPORT, Run, check, config_bytes, held_locked, main, program,
                     run_without_terminal)

CAPTURE = os.environ.get("RINGSEC_CAPTURE_BIN") or program("ringsec-capture")
TRY_BIN = program("ringsec-try")
USROBOTICS = {"time_template": b"DATE = @1@2\xffTIME = @3@4", "name_string": b"NAME = ",
              "long_distance_string": b"NMBR = 1", "out_of_area_string": b"NMBR = O",
              "call_block_string": b"NMBR = P"}
# The software modem's message as it sends it, before the first RING.
SOFTWARE_MODEM = (b"\r\nRING\r\n\r\nDATE=0103\r\n\r\nTIME=1631\r\n\r\nNAME=PRANKSTER\r\n\r\n"
                  b"NMBR=6135550199\r\n\r\nANID=<NONE>\r\n\r\nUSER=iaxmodem\r\n\r\n"
                  b"PASS=secret\r\n\r\nCDID=<NONE>\r\n\r\nNDID=6135550100\r\n\r\nRING\r\n")
LOCKED = b'01/03 16:31 613-555-0199 PRANKSTER  *LOCK* "BAD"'


def capture(inst, args, env=None, message=None, code=0):
    environment = dict(os.environ)
    for name in ("CALL_DATE", "CALL_TIME"):
        environment.pop(name, None)
    environment.update(env or {})
    out = subprocess.run([CAPTURE, "--dir", inst.dir] + args, env=environment,
                         input=message if message is not None else b"", capture_output=True,
                         timeout=60)
    check(out.returncode == code, "capture exit code %r: %r" % (out.returncode, out.stderr))
    return out.stderr


def local_call(inst, enter=True):
    run = Run(inst)
    code = run.wait(60, until=lambda r: b"Hit the" in r.screen,
                    then=(lambda r: r.type(b"\r")) if enter else None)
    run.close()
    return run, code


def test_the_modems_message_is_read_as_fields():
    # The software modem: the call is screened as its number's, which a
    # lockout entry locks out; with --refuse=locked it is never answered.
    for refuse in (False, True):
        with Installation(**USROBOTICS) as inst:
            inst.write("PHONE.LOG", b"")
            inst.write("BBS.LOG", b"")
            inst.write("RINGSEC.DAT", b"BAD  613-555-0199\r\n")
            inst.write("TEXT/CALLBAD.CID", b"Not you again.\r\n")
            args = (["--refuse=locked"] if refuse else []) + ["--lines"]
            said = capture(inst, args, message=SOFTWARE_MODEM, code=1 if refuse else 0)
            check(said == b"", "capture said %r" % said)
            report = b"DATE = 0103\xffTIME = 1631\xffNAME = PRANKSTER\xff6135550199"
            log = inst.read("PHONE.LOG")
            check(log.startswith(report) and b"secret" not in log, "phone log %r" % log)
            if refuse:
                check(inst.read("BBS.LOG") == b"\r\n" + LOCKED + b" *NOT ANSWERED*",
                      "BBS log %r" % inst.read("BBS.LOG"))
                continue
            run, code = local_call(inst, enter=False)
            check(code == 1, "ringsec exit %r: %r" % (code, run.text()[-300:]))
            check(inst.read("BBS.LOG") == b"\r\n" + LOCKED, "BBS log %r" % inst.read("BBS.LOG"))

    # A ZyXel's message, its number before its name, each line ended by CR.
    with Installation() as inst:
        inst.write("PHONE.LOG", b"")
        inst.write("BBS.LOG", b"")
        message = b"RING\rTIME: 12-22 10:30\rCALLER NUMBER: 6135550123\rCALLER NAME: JOHN DOE\r"
        said = capture(inst, ["--lines"], message=message)
        check(said == b"", "capture said %r" % said)
        check(inst.read("PHONE.LOG") ==
              b"TIME: 12-22 10:30\xffCALLER NAME: JOHN DOE\xff6135550123\r\n",
              "phone log %r" % inst.read("PHONE.LOG"))
        run, code = local_call(inst)
        check(code == 0, "ringsec exit %r: %r" % (code, run.text()[-300:]))
        check(inst.read("BBS.LOG") == b"\r\n12/22 10:30 613-555-0123 JOHN DOE  *NEW*",
              "BBS log %r" % inst.read("BBS.LOG"))


def test_a_telnet_callers_address_is_the_name_of_an_out_of_area_call():
    # With the ZyXel's strings, and on a node for telnet callers alone whose
    # out-of-area string is empty (every call is out of area): its report
    # ends in the address, whose digits ringsec, reading no number of an
    # out-of-area call, never takes for one.
    cases = [(address, {}, b"\xffNUMBER: OUT-OF-AREA") for address in (b"127.0.0.1", b"::1")]
    cases.append((b"127.0.0.1", {"out_of_area_string": b""}, b""))
    for address, strings, status in cases:
        with Installation(**strings) as inst:
            inst.write("PHONE.LOG", b"")
            inst.write("BBS.LOG", b"")
            said = capture(inst, ["telnet", "none", address.decode()],
                           env={"CALL_DATE": "1222", "CALL_TIME": "1030"})
            check(said == b"", "%r: capture said %r" % (address, said))
            report = b"TIME: 12-22 10:30\xffCALLER NAME: " + address + status
            check(inst.read("PHONE.LOG") == report + b"\r\n",
                  "%r: phone log %r" % (address, inst.read("PHONE.LOG")))
            tried = run_without_terminal(inst.dir, binary=TRY_BIN, capture_output=True)
            check(tried.returncode == 0 and b"summary: 12/22 10:30 OUT-OF-AREA! UNKNOWN" in tried.stdout,
                  "%r: ringsec-try %r" % (address, tried.stdout))
            run, code = local_call(inst)
            check(code == 0, "%r: ringsec exit %r: %r" % (address, code, run.text()[-300:]))
            summary = b"12/22 10:30 OUT-OF-AREA! UNKNOWN"
            check(inst.read("BBS.LOG") == b"\r\n" + summary, "BBS log %r" % inst.read("BBS.LOG"))
            check(inst.read("PHONE.LOG") == report + b"\xdb" + summary[12:] + b"\r\n",
                  "%r: phone log %r" % (address, inst.read("PHONE.LOG")))


def printable(text):
    return all(32 <= byte < 127 or byte == 10 for byte in text)


def test_outside_bytes_are_escaped_in_every_message():
    # CALL_DATE as a caller's line could make it: CSI, OSC and ST, in
    # UTF-8 and as single C1 bytes.
    with Installation() as inst:
        inst.write("PHONE.LOG", b"")
        said = capture(inst, ["ttyS0", "5550123", "JOE"],
                       env={"CALL_DATE": "\xc2\x9b2J\xc2\x9d0;PWN\x9c".encode("latin-1")
                            .decode("utf-8", "surrogateescape"), "CALL_TIME": "1030"})
        check(printable(said), "capture wrote %r" % said)
        check(b'CALL_DATE "\\xC2\\x9B2J\\xC2\\x9D0;PWN\\x9C" is not a month and day' in said,
              "capture said %r" % said)
    # A path of RINGSEC.CFG with ESC and C1 bytes: the capture, ringsec and
    # ringsec-try quote it escaped.
    path = b"NODIR\\\x1b]0;X\x07\x9b2J.LOG"
    with Installation(phone_log_path=path, bbs_log_path=path) as inst:
        said = capture(inst, ["ttyS0", "5550123", "JOE"], code=1)
        check(printable(said), "capture wrote %r" % said)
        check(b"NODIR/\\x1B]0;X\\x07\\x9B2J.LOG): a folder on the way is not there" in said,
              "capture said %r" % said)
        out = run_without_terminal(inst.dir, capture_output=True)
        check(out.returncode == 1, "ringsec exit %r" % out.returncode)
        shown = b"\xfe ERROR:Couldn't open 1st LOG File! (NODIR\\\\x1B]0;X\\x07\\x9B2J.LOG)"
        check(shown in out.stdout, "ringsec showed %r" % out.stdout)
        check(b"\x1b" not in out.stdout and b"\x9b" not in out.stdout,
              "ringsec wrote %r" % out.stdout)
        tried = run_without_terminal(inst.dir, ["--check"], TRY_BIN, capture_output=True)
        check(b"\x1b" not in tried.stdout and b"\x9b" not in tried.stdout,
              "ringsec-try wrote %r" % tried.stdout)


def test_a_call_whose_report_is_not_captured_rings_out():
    """The phone log held by another program for the capture's whole wait:
    the report before it, of a caller who hung up before the call was
    answered, stands unscreened as the log's last line, and ringsec would
    take it for this call's, letting on a locked caller as that one. The
    call is not answered."""
    with Installation() as inst:
        inst.write("RINGSEC.DAT", b"BAD  416-555-6666\r\n")
        inst.write("PHONE.LOG", b"")
        capture(inst, ["ttyS0", "6135550123", "GOOD CALLER"])
        before = inst.read("PHONE.LOG")
        with held_locked(inst.path("PHONE.LOG")):
            said = capture(inst, ["ttyS0", "4165556666", "PRANKSTER"], code=1)
        check(b"held locked by another program for 3 seconds; no report captured" in said and
              b"the call is not answered, or ringsec could take an earlier report for it" in said,
              "capture said %r" % said)
        check(inst.read("PHONE.LOG") == before, "phone log %r" % inst.read("PHONE.LOG"))


# --- in a private mount namespace, with a system log of the test's own


def fill_disk(inst):
    """Fills the disk of the installation up to its last byte."""
    filler = os.open(inst.path("FILLER"), os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        for size in (4096, 1):
            while True:
                os.write(filler, b"\0" * size)
    except OSError as exc:
        check(exc.errno == errno.ENOSPC, "filling: %r" % exc)
    finally:
        os.close(filler)


def blind_line(folder):
    log = private_mounts.SystemLog(folder)
    notice = b"the call brought no caller ID at all"
    with Installation() as inst:
        inst.write("PHONE.LOG", b"")
        # Calls without caller ID, one with it, then without again.
        said = []
        for fields, env in ((["ttyS0", "none", "none"], {}), (["ttyS0", "none", ""], {}),
                            (["ttyS0", "6135550123", "JOHN DOE"], {"CALL_DATE": "1222",
                                                                  "CALL_TIME": "1030"}),
                            (["ttyS0", "none", "none"], {}), (["--lines"], {})):
            said.append(notice in capture(inst, fields, env=env, message=b"RING\r\n"))
        check(said == [True, False, False, True, False], "said at %r" % said)
        texts = [t for t in log.texts("ringsec-capture") if notice in t]
        check(len(texts) == 2, "system log %r" % texts)
        lines = inst.read("PHONE.LOG").split(b"\r\n")
        check(len(lines) == 6 and all(b"CALLER NAME: NO CALLER ID\xffNUMBER: OUT-OF-AREA" in lines[i]
                                      for i in (0, 1, 3, 4)), "phone log %r" % lines)


def full_disk(folder):
    log = private_mounts.SystemLog(folder)
    disk = os.path.join(folder, "disk")
    os.mkdir(disk)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "ringsec-test", disk],
                   check=True)
    tempfile.tempdir = disk
    with Installation() as inst:
        inst.write("BBS.LOG", b"")
        # The phone log fills its page to the report's line end: the
        # annotation needs another.
        tail = REPORT + b"\r\n"
        inst.write("PHONE.LOG", b"E" * (4096 - len(tail) - 3) + b"\xdb\r\n" + tail)
        fill_disk(inst)
        # ringsec: neither log takes the call's summary; the system log does.
        run, code = local_call(inst)
        check(code == 0, "ringsec exit %r: %r" % (code, run.text()[-300:]))
        # The system log runs blanks together.
        summary = b"12/22 10:30 613-555-0123 JOHN DOE *NEW*"
        texts = log.texts("ringsec")
        for kept in (b"the call's record, not in the 1st LOG File: " + summary,
                     b"the call's summary, not after its report in the 2nd LOG File: " + summary):
            check(any(t.endswith(kept) for t in texts), "no %r in %r" % (kept, texts))
        # The capture: the report it cannot append.
        said = capture(inst, ["ttyS0", "6135550124", "JANE ROE"],
                       env={"CALL_DATE": "1222", "CALL_TIME": "1045"})
        check(b"No space left on device; no report captured" in said, "capture said %r" % said)
        kept = (b"the caller-ID report, not in the phone log: TIME: 12-22 10:45\\xFF"
                b"CALLER NAME: JANE ROE\\xFF6135550124")
        texts = log.texts("ringsec-capture")
        check(kept in texts, "no %r in %r" % (kept, texts))
        os.unlink(inst.path("FILLER"))


def test_a_line_without_caller_id_is_said_once_for_each_run():
    private_mounts.run_inside(__file__, blind_line)


def test_what_a_full_disk_cannot_take_is_kept_in_the_system_log():
    private_mounts.run_inside(__file__, full_disk)


if __name__ == "__main__":
    private_mounts.serve_inside([blind_line, full_disk])
    main([test_the_modems_message_is_read_as_fields,
          test_a_telnet_callers_address_is_the_name_of_an_out_of_area_call,
          test_outside_bytes_are_escaped_in_every_message,
          test_a_call_whose_report_is_not_captured_rings_out,
          test_a_line_without_caller_id_is_said_once_for_each_run,
          test_what_a_full_disk_cannot_take_is_kept_in_the_system_log])
