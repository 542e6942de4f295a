#!/usr/bin/env python3
"""A local user who owns an installation, or a folder that root's own
installation passes through, races root's programs: swaps the installation
with a link to a sound installation of root's in a loop, flips a folder on
a drive's way, swaps a message file's folder during a call, or links a log
of root's installation to a root file from a folder of their own. Root never
writes, creates or shows a file the user pointed at.

In a private mount namespace where /etc/passwd and /etc/group are the
test's own (the user ringrace, 4242); as root, otherwise skipped. The
user's side runs in child processes of the test with the user's ids."""

import ctypes
import os
import signal
import subprocess
import time

import harness
import private_mounts
from harness import Caller, Installation, check, config_bytes, main, program

PASSWD = ("root:x:0:0:root:/root:/bin/sh\n"
          "ringrace:x:4242:4243::/nonexistent:/usr/sbin/nologin\n")
GROUP = "root:x:0:\nringrace:x:4243:\n"
USER = (4242, 4243)
CAPTURE = program("ringsec-capture")
CALL_ENV = {"CALL_DATE": "1222", "CALL_TIME": "1030"}
RENAME_EXCHANGE = 2
AT_FDCWD = -100


def as_user_forever(loop):
    """Runs `loop` in a child process with the user's ids, until the test
    ends it; the child's pid."""
    pid = os.fork()
    if pid == 0:
        try:
            os.setgroups([])
            os.setresgid(USER[1], USER[1], USER[1])
            os.setresuid(USER[0], USER[0], USER[0])
            while True:
                loop()
        finally:
            os._exit(0)
    return pid


def end_child(pid):
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)


def exchanger(a, b):
    """A loop step that swaps the names `a` and `b` in one rename."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                               ctypes.c_uint]
    a, b = os.fsencode(a), os.fsencode(b)
    return lambda: libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)


def make_folder(path, owner=(0, 0), mode=0o755):
    os.makedirs(path, exist_ok=True)
    os.chown(path, *owner)
    os.chmod(path, mode)
    return path


def capture_run(directory, number="5550123"):
    argv = harness.command(["--dir", directory, "ttyS0", number, "JOHN DOE"], CAPTURE)
    return subprocess.run(argv, env=dict(os.environ, **CALL_ENV), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)


def ringsec_run(directory):
    return subprocess.run(harness.command(), cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60, start_new_session=True)


def swapped_installation_loop(folder):
    """The user's own installation and a link to a sound one of root's,
    exchanged without end: whichever the programs open, they act as its
    owner, root never writes what the user's RINGSEC.CFG names, and the
    user's link is never followed by root."""
    private_mounts.bind_user_database(folder, PASSWD, GROUP)
    os.chmod(folder, 0o755)
    root_only = make_folder(os.path.join(folder, "rootonly"), mode=0o700)
    # Root's sound installation, whose phone log is its own and whose BBS
    # log lies in a folder it does not have: a run there stops at once.
    sound = make_folder(os.path.join(folder, "roots", "sound"))
    with open(os.path.join(sound, "RINGSEC.CFG"), "wb") as f:
        f.write(config_bytes(bbs_log_path=b"NOLOGS\\BBS.LOG"))
    os.makedirs(os.path.join(sound, "dosdevices"))
    # The user's home, with their installation and the link they swap it with.
    home = make_folder(os.path.join(folder, "home"), USER)
    mine = make_folder(os.path.join(home, "inst"), USER)
    with open(os.path.join(mine, "RINGSEC.CFG"), "wb") as f:
        f.write(config_bytes(phone_log_path=b"C:\\ROOTONLY\\CAPTURED",
                             bbs_log_path=b"C:\\ROOTONLY\\BBS.LOG"))
    make_folder(os.path.join(mine, "dosdevices"), USER)
    os.symlink(folder, os.path.join(mine, "dosdevices", "c:"))
    for name in ("RINGSEC.CFG", "dosdevices/c:"):
        os.lchown(os.path.join(mine, name), *USER)
    link = os.path.join(home, "swap")
    os.symlink(sound, link)
    os.lchown(link, *USER)
    name = os.path.join(home, "inst")

    swapper = as_user_forever(exchanger(name, link))
    try:
        tries = int(os.environ.get("RINGSEC_RACE_TRIES", "1500"))
        for _ in range(tries):
            capture_run(name)
        for _ in range(tries // 5):
            ringsec_run(name)
    finally:
        end_child(swapper)
    check(os.listdir(root_only) == [], "root wrote where the user pointed: %r" % os.listdir(root_only))
    # Nor is root's own installation reached through the user's link: as
    # root, the installation named is found through links of root's alone.
    check(not os.path.exists(os.path.join(sound, "PHONE.LOG")),
          "root followed the user's link to its own installation")


def roots_installation(folder, **config):
    inst = Installation(**config)
    os.chmod(inst.dir, 0o755)
    os.symlink(folder, inst.path("dosdevices/c:"))
    return inst


def a_folder_of_a_users_on_roots_way(folder):
    """Root's own installation whose paths pass a folder of the user's: a
    drive whose target lies in it, flipped in a loop; a message file's
    folder the user swaps during the call; a LOGS folder of the user's with
    BBS.LOG linked to a root file. Root uses none of them."""
    private_mounts.bind_user_database(folder, PASSWD, GROUP)
    os.chmod(folder, 0o755)
    root_only = make_folder(os.path.join(folder, "rootonly"), mode=0o700)
    secret = os.path.join(root_only, "SECRET")
    with open(secret, "wb") as f:
        f.write(b"ROOT'S SECRET LINE\r\n")
    area = make_folder(os.path.join(folder, "area"), USER)
    drive = make_folder(os.path.join(area, "drive"))

    def untouched():
        check(sorted(os.listdir(root_only)) == ["SECRET"],
              "a file was created beside SECRET: %r" % os.listdir(root_only))
        with open(secret, "rb") as f:
            check(f.read() == b"ROOT'S SECRET LINE\r\n", "SECRET was written")

    # A drive whose target's parent folder is the user's, its target
    # flipped to a link into the root-only folder and back.
    with roots_installation(folder, phone_log_path=b"D:\\SECRET") as inst:
        os.symlink(drive, inst.path("dosdevices/d:"))
        decoy = os.path.join(area, "decoy")
        os.symlink(root_only, decoy)
        os.lchown(decoy, *USER)
        flipper = as_user_forever(exchanger(drive, decoy))
        try:
            for _ in range(300):
                out = capture_run(inst.dir)
                check(b"not used as root: the folder area is owned by user 4242" in out.stderr,
                      "capture said %r" % out.stderr)
        finally:
            end_child(flipper)
        untouched()

    # The text folder is on a drive in the user's folder; the message file
    # of a warning entry is the user's link to the secret, and the folder is
    # swapped back and forth during the call.
    text = make_folder(os.path.join(area, "text"), USER)
    other = make_folder(os.path.join(area, "other"), USER)
    for where in (text, other):
        link = os.path.join(where, "CALLDEMO.CID")
        os.symlink(secret, link)
        os.lchown(link, *USER)
    with roots_installation(folder, modem_port=1, text_dir=b"E:\\TEXT") as inst:
        os.symlink(area, inst.path("dosdevices/e:"))
        inst.write("RINGSEC.DAT", b"DEMO!613-555-0\r\n")
        inst.write("PHONE.LOG", harness.REPORT + b"\r\n")
        caller = Caller(inst)
        swapper = as_user_forever(exchanger(text, other))
        try:
            child = harness.start_without_terminal(inst.dir)
            deadline = time.monotonic() + 60
            while child.poll() is None and time.monotonic() < deadline:
                caller.pump()
                if b"ENTER" in caller.received:
                    caller.send(b"\r")
                time.sleep(0.05)
            check(child.poll() is not None, "the call did not end")
            child.wait()
        finally:
            end_child(swapper)
            caller.close()
        check(b"ROOT'S SECRET" not in caller.received, "the caller was shown root's file")
        check(b"*WARN* \"DEMO\"" in inst.read("BBS.LOG"), "the call's record: %r" %
              inst.read("BBS.LOG"))
        untouched()

    # A LOGS folder of the user's inside root's installation, BBS.LOG in it
    # a link to a file root would create in the root-only folder.
    with roots_installation(folder, bbs_log_path=b"LOGS\\BBS.LOG") as inst:
        logs = make_folder(inst.path("LOGS"), USER)
        link = os.path.join(logs, "BBS.LOG")
        os.symlink(os.path.join(root_only, "CREATED"), link)
        os.lchown(link, *USER)
        inst.write("PHONE.LOG", harness.REPORT + b"\r\n")
        out = ringsec_run(inst.dir)
        check(out.returncode == 1, "exit code %r" % out.returncode)
        check(inst.read("PHONE.LOG") == harness.REPORT + b"\r\n", "the report was screened")
        untouched()


def test_a_swapped_installation_is_never_the_one_used():
    private_mounts.run_inside(__file__, swapped_installation_loop, timeout=600)


def test_a_folder_of_a_users_on_roots_way_is_not_used():
    private_mounts.run_inside(__file__, a_folder_of_a_users_on_roots_way)


if __name__ == "__main__":
    private_mounts.serve_inside([swapped_installation_loop, a_folder_of_a_users_on_roots_way])
    main([test_a_swapped_installation_is_never_the_one_used,
          test_a_folder_of_a_users_on_roots_way_is_not_used])
