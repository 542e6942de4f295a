#!/usr/bin/env python3
"""Started as root, ringsec, ringsec-try and ringsec-capture act as the
owner of the installation: its user, its group and that user's groups.
RINGSEC.CFG, which the owner writes, names /etc/passwd through a link and
files in a folder only root may write or read: none of them is written or
read. The phone log the capture creates belongs to the owner, whose own
later call then succeeds. A change that cannot be made stops the program.

An installation of root's is used as root only while nobody else can write
what steers it: with RINGSEC.CFG or dosdevices/ handed to a user, or the
folder writable by its group, neither ringsec nor the capture touches the
root file that RINGSEC.CFG names, and each says why; a sound one still
screens a call as root.

In a private mount namespace where /etc/passwd and /etc/group are the
test's own files (the owner ringtest, with a further group ringextra) and
/dev/log is a socket of the test's own; as root, otherwise skipped."""

import os
import subprocess

import harness
import private_mounts
from harness import Installation, Run, check, main, program, users_bbs

PASSWD = ("root:x:0:0:root:/root:/bin/sh\n"
          "ringtest:x:4242:4243:RINGSEC test:/nonexistent:/usr/sbin/nologin\n")
GROUP = "root:x:0:\nringtest:x:4243:\nringextra:x:4244:ringtest\n"
OWNER, GROUP_ID, EXTRA = 4242, 4243, 4244
CAPTURE = program("ringsec-capture")
TRY = program("ringsec-try")
CALL_ENV = {"CALL_DATE": "1222", "CALL_TIME": "1030"}


def hand_to(inst, uid, gid):
    for root, dirs, files in os.walk(inst.dir):
        for name in dirs + files + ["."]:
            os.lchown(os.path.join(root, name), uid, gid)


def owned_installation(folder, **config):
    """An installation of the owner, with C: at the test's folder, which
    holds ROOTONLY (root's alone, with its own PHONE.LOG and user file),
    and a link PASSWD to /etc/passwd."""
    inst = Installation(**config)
    os.symlink(folder, inst.path("dosdevices/c:"))
    os.symlink("/etc/passwd", inst.path("PASSWD"))
    hand_to(inst, OWNER, GROUP_ID)
    return inst


def capture(inst, *privileges):
    """The capture as mgetty starts it, as root; its standard error. A call
    whose report it did not capture is not answered."""
    argv = list(privileges) + harness.command(
        ["--dir", inst.dir, "ttyS0", "5550123", "JOHN DOE"], CAPTURE)
    out = subprocess.run(argv, env=dict(os.environ, **CALL_ENV), stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=30)
    lost = b"no report captured" in out.stderr
    check(out.returncode == (1 if lost else 0), "capture exit %r: %r" % (out.returncode, out.stderr))
    check(not lost or out.stderr.rstrip().endswith(
        b"the call is not answered, or ringsec could take an earlier report for it"),
        "capture said %r" % out.stderr)
    return out.stderr.decode(errors="replace")


def local_call(inst, privileges=()):
    run = Run(inst, privileges=privileges)
    code = run.wait(40, until=lambda r: b"Hit the" in r.screen, then=lambda r: r.type(b"\r"))
    return run, code


def owner_of(path):
    st = os.stat(path)
    return st.st_uid, st.st_gid


def as_root_the_owner_is_used(folder):
    os.chmod(folder, 0o755)  # C: is here; only ROOTONLY is root's alone
    log = private_mounts.SystemLog(folder)
    private_mounts.bind_user_database(folder, PASSWD, GROUP)
    root_only = os.path.join(folder, "rootonly")
    os.mkdir(root_only, 0o700)
    secret_phone_log = b"TIME: 12-22 10:30\xffCALLER NUMBER: 5550123\r\n"
    with open(os.path.join(root_only, "PHONE.LOG"), "wb") as f:
        f.write(secret_phone_log)
    with open(os.path.join(root_only, "USERS.BBS"), "wb") as f:
        f.write(users_bbs([(b"SECRET NAME", b"SN", b"613-555-0123", b"12-01-26", b"09:15")]))

    def untouched():
        with open("/etc/passwd", "rb") as f:
            check(f.read() == PASSWD.encode(), "/etc/passwd was written")
        check(sorted(os.listdir(root_only)) == ["PHONE.LOG", "USERS.BBS"],
              "a file was created in the root-only folder: %r" % os.listdir(root_only))
        with open(os.path.join(root_only, "PHONE.LOG"), "rb") as f:
            check(f.read() == secret_phone_log, "the root-only phone log was written")

    # The capture, with the phone log at /etc/passwd, then in ROOTONLY.
    for path in (b"PASSWD", b"C:\\ROOTONLY\\CRON"):
        with owned_installation(folder, phone_log_path=path) as inst:
            said = capture(inst)
            check("Permission denied; no report captured" in said, "capture said %r" % said)
            untouched()

    # ringsec, with the BBS log at /etc/passwd, then the phone log in ROOTONLY.
    for fields, message in (({"bbs_log_path": b"PASSWD"}, "Couldn't open 1st LOG File! (PASSWD)"),
                            ({"phone_log_path": b"C:\\ROOTONLY\\PHONE.LOG"},
                             "Couldn't open 2nd LOG File! (C:\\ROOTONLY\\PHONE.LOG)")):
        with owned_installation(folder, **fields) as inst:
            run, code = local_call(inst)
            check(code == 1, "exit code %r" % code)
            check(message in run.text(), "not on the screen: %r" % run.text()[-300:])
            untouched()

    # ringsec-try reads no user file the owner may not read; the lockout
    # list it reads through the owner's further group.
    with owned_installation(folder, user_dir=b"C:\\ROOTONLY") as inst:
        inst.write("PHONE.LOG", b"")
        inst.write("RINGSEC.DAT", b"PEST!613\r\n")
        os.chown(inst.path("RINGSEC.DAT"), 0, EXTRA)
        os.chmod(inst.path("RINGSEC.DAT"), 0o640)
        os.chown(inst.path("PHONE.LOG"), OWNER, GROUP_ID)
        out = harness.run_without_terminal(
            inst.dir, ["TIME: 12-22 10:30\\xFFCALLER NUMBER: 5550123"], TRY, capture_output=True)
        check(b"SECRET NAME" not in out.stdout, "the try read root's user file: %r" % out.stdout)
        check(b"RINGSEC.DAT line 1 applies" in out.stdout, "lockout list: %r" % out.stdout)

    # The phone log the capture creates is the owner's; ringsec as root,
    # then the owner's own call, screen the calls and keep the logs theirs.
    with owned_installation(folder) as inst:
        check(capture(inst) == "", "capture complained")
        check(owner_of(inst.path("PHONE.LOG")) == (OWNER, GROUP_ID),
              "PHONE.LOG belongs to %r" % (owner_of(inst.path("PHONE.LOG")),))
        run, code = local_call(inst)
        check(code == 0, "as root: exit code %r; %r" % (code, run.text()[-300:]))
        check(owner_of(inst.path("BBS.LOG")) == (OWNER, GROUP_ID), "BBS.LOG is root's")
        check(capture(inst) == "", "second capture complained")
        run, code = local_call(inst, ["--reuid=%d" % OWNER, "--regid=%d" % GROUP_ID,
                                      "--init-groups"])
        check(code == 0, "as the owner: exit code %r; %r" % (code, run.text()[-300:]))
        phone = inst.read("PHONE.LOG").split(b"\r\n")
        check(len(phone) == 3 and all(b"\xdb" in line for line in phone[:2]),
              "phone log %r" % phone)

    # A user without a passwd entry is not become: nothing is done, and it
    # is said.
    with owned_installation(folder) as inst:
        hand_to(inst, 4250, 4251)
        said = capture(inst)
        check("user 4250, has no account in the user database" in said and
              "no report captured" in said, "capture said %r" % said)
        check(not inst.exists("PHONE.LOG"), "a report was captured")
        out = subprocess.run(harness.command(), cwd=inst.dir, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=30)
        check(out.returncode == 1 and b"has no account" in out.stderr,
              "ringsec: %r %r" % (out.returncode, out.stderr))
        check(not inst.exists("BBS.LOG"), "the run went on")

    # A folder handed to its user with "chown", its group left root's: the
    # programs get none of root's group, and a file of root's group that
    # the user may not read is not read.
    with owned_installation(folder, user_dir=b"C:\\GROUPONLY") as inst:
        group_only = os.path.join(folder, "grouponly")
        os.makedirs(group_only, exist_ok=True)
        os.chmod(group_only, 0o750)
        os.chown(group_only, 0, 0)
        with open(os.path.join(group_only, "USERS.BBS"), "wb") as f:
            f.write(users_bbs([(b"GROUP SECRET", b"GS", b"613-555-0123", b"12-01-26", b"09:15")]))
        os.chmod(os.path.join(group_only, "USERS.BBS"), 0o640)
        hand_to(inst, OWNER, 0)
        inst.write("PHONE.LOG", b"")
        os.chown(inst.path("PHONE.LOG"), OWNER, 0)
        out = harness.run_without_terminal(
            inst.dir, ["TIME: 12-22 10:30\\xFFCALLER NUMBER: 5550123"], TRY, capture_output=True)
        check(b"GROUP SECRET" not in out.stdout,
              "the try read a file of root's group: %r" % out.stdout)
        os.unlink(inst.path("PHONE.LOG"))
        check(capture(inst) == "", "capture complained")
        check(owner_of(inst.path("PHONE.LOG")) == (OWNER, GROUP_ID),
              "the phone log the capture made belongs to %r" % (owner_of(inst.path("PHONE.LOG")),))

    # Root that may not change its user: nothing is done, and it is said.
    log.read(0.1)  # what came so far, so that the socket's queue has room
    with owned_installation(folder) as inst:
        no_setuid = ["setpriv", "--bounding-set=-setuid", "--"]
        said = capture(inst, *no_setuid)
        check("setresuid: Operation not permitted; no report captured" in said, "capture said %r" % said)
        check(not inst.exists("PHONE.LOG"), "a report was captured")
        out = subprocess.run(no_setuid + harness.command(), cwd=inst.dir,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        check(out.returncode == 1, "exit code %r" % out.returncode)
        check(b"setresuid: Operation not permitted; stopped" in out.stderr,
              "stderr %r" % out.stderr)
        check(not inst.exists("BBS.LOG"), "the run went on")
        last = log.texts()[-1]
        check(last.startswith(os.path.realpath(inst.dir).encode() + b": could not become") and
              last.endswith(b"setresuid: Operation not permitted; stopped"),
              "system log: %r" % last)


# What another user may have been given in an installation of root's, the
# end of what the programs then say, and whether they stop at once (the
# folder or RINGSEC.CFG), or refuse the path that passes it.
STEERABLE = (
    ("RINGSEC.CFG of a user", lambda inst: os.chown(inst.path("RINGSEC.CFG"), OWNER, GROUP_ID),
     lambda inst: "%s/RINGSEC.CFG is owned by user %d, not root" % (inst.real, OWNER), True),
    ("folder writable by its group", lambda inst: os.chmod(inst.dir, 0o775),
     lambda inst: "%s is writable by its group" % inst.real, True),
    ("dosdevices/ of a user", lambda inst: os.chown(inst.path("dosdevices"), OWNER, GROUP_ID),
     lambda inst: "not used as root: the folder dosdevices is owned by user %d" % OWNER, False),
)
REPORT = b"TIME: 12-22 10:30\xffCALLER NUMBER: 5550123\r\n"


def root_installation(folder, spoil, **config):
    """An installation of root's with C: at the test's folder, RINGSEC.CFG
    as `config` says, then spoiled by `spoil`."""
    inst = Installation(**config)
    inst.real = os.path.realpath(inst.dir)
    os.symlink(folder, inst.path("dosdevices/c:"))
    spoil(inst)
    return inst


def a_root_installation_others_can_steer_is_not_used(folder):
    os.chmod(folder, 0o755)
    log = private_mounts.SystemLog(folder)
    target = os.path.join(folder, "target")
    os.mkdir(target, 0o755)
    root_file = os.path.join(target, "ROOTFILE")
    with open(root_file, "wb") as f:
        f.write(b"root's own\n")

    def untouched():
        check(sorted(os.listdir(target)) == ["ROOTFILE"],
              "a file was created beside ROOTFILE: %r" % os.listdir(target))
        with open(root_file, "rb") as f:
            check(f.read() == b"root's own\n", "ROOTFILE was written")

    for name, spoil, reason, stops in STEERABLE:
        # The capture would append to ROOTFILE, or create a file beside it.
        for path in (b"C:\\TARGET\\ROOTFILE", b"C:\\TARGET\\CREATED"):
            with root_installation(folder, spoil, phone_log_path=path) as inst:
                said = capture(inst)
                check(reason(inst) + "; no report captured" in said,
                      "%s: capture said %r" % (name, said))
                check(sorted(os.listdir(inst.dir)) == ["RINGSEC.CFG", "dosdevices"],
                      "%s: the capture wrote %r" % (name, os.listdir(inst.dir)))
                untouched()
        # ringsec would append the call's record to ROOTFILE.
        with root_installation(folder, spoil, bbs_log_path=b"C:\\TARGET\\ROOTFILE") as inst:
            inst.write("PHONE.LOG", REPORT)
            out = subprocess.run(harness.command(), cwd=inst.dir, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60)
            check(out.returncode == 1, "%s: exit code %r" % (name, out.returncode))
            if stops:
                check((reason(inst) + "; stopped").encode() in out.stderr,
                      "%s: stderr %r" % (name, out.stderr))
                check(log.texts()[-1].endswith((reason(inst) + "; stopped").encode()),
                      "%s: system log %r" % (name, log.texts()[-1:]))
            else:
                said = b"Couldn't open 1st LOG File! (C:\\TARGET\\ROOTFILE"
                check(any(said in text for text in log.texts()[-2:]),
                      "%s: system log %r" % (name, log.texts()[-2:]))
            check(inst.read("PHONE.LOG") == REPORT, "%s: the report was screened" % name)
            untouched()

    # Root's alone, it screens a call as root, and its logs are root's.
    with root_installation(folder, lambda inst: None) as inst:
        check(capture(inst) == "", "capture complained")
        run, code = local_call(inst)
        check(code == 0, "exit code %r; %r" % (code, run.text()[-300:]))
        check(owner_of(inst.path("PHONE.LOG")) == (0, 0) and owner_of(inst.path("BBS.LOG")) == (0, 0),
              "the logs are not root's")
        check(b"\xdb" in inst.read("PHONE.LOG"), "the report was not screened")


def test_as_root_the_owner_is_used():
    private_mounts.run_inside(__file__, as_root_the_owner_is_used)


def test_a_root_installation_others_can_steer_is_not_used():
    private_mounts.run_inside(__file__, a_root_installation_others_can_steer_is_not_used)


if __name__ == "__main__":
    private_mounts.serve_inside([as_root_the_owner_is_used,
                                 a_root_installation_others_can_steer_is_not_used])
    main([test_as_root_the_owner_is_used, test_a_root_installation_others_can_steer_is_not_used])
