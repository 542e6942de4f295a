"""What the tests of the sysop's tools share: ringsec-capture filling the
phone log as mgetty's cnd-program would, a call screened by ringsec (the
fast build) with the caller on COM1 doing one thing at the countdown, and
ringsec-log and ringsec-lock run in an installation. Standard library
only."""

import os
import select
import signal
import subprocess
import time

from harness import Caller, check, command, program, run_without_terminal, start_without_terminal

FAST_BIN = os.environ.get("RINGSEC_FAST_BIN") or program("ringsec_fastwait")
CAPTURE_BIN = os.environ.get("RINGSEC_CAPTURE_BIN") or program("ringsec-capture")
LOG_BIN = program("ringsec-log")
LOCK_BIN = program("ringsec-lock")


def capture(inst, number, name, hhmm, date="1222", tty="ttyS0", refuse=None):
    """ringsec-capture as mgetty runs it for a call; its exit code."""
    args = (["--refuse=" + refuse] if refuse else []) + ["--dir", inst.dir, tty, number, name]
    env = dict(os.environ, CALL_DATE=date, CALL_TIME=hhmm)
    done = subprocess.run(command(args, binary=CAPTURE_BIN), env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)
    check(done.stderr == b"", "capture: %r" % done.stderr)
    return done.returncode


def call(inst, action="enter", seconds=30):
    """ringsec screens the phone log's last report with the caller on COM1,
    who at the countdown presses ENTER ("enter"), says nothing ("silent"),
    hangs up ("hang up"), or whose call a SIGTERM ends ("terminate");
    returns the exit code and what the caller received."""
    com1 = inst.path("dosdevices/com1")
    if os.path.lexists(com1):
        os.unlink(com1)
    caller = Caller(inst)
    process = start_without_terminal(inst.dir, binary=FAST_BIN)
    acted = False
    deadline = time.monotonic() + seconds
    try:
        while process.poll() is None:
            check(time.monotonic() < deadline, "the call did not end within %d s" % seconds)
            if not caller.hung_up:
                select.select([caller.master], [], [], 0.01)
            else:
                time.sleep(0.01)
            caller.pump()
            if not acted and b"Hit the" in caller.received:
                acted = True
                if action == "enter":
                    caller.send(b"\r")
                elif action == "hang up":
                    caller.hang_up()
                elif action == "terminate":
                    os.kill(process.pid, signal.SIGTERM)
        caller.pump()
        return process.returncode, caller.received
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        caller.close()


def run_tool(binary, inst, args, **kwargs):
    """A tool to its end in the installation, without a terminal: exit
    code, standard output and standard error as text."""
    done = run_without_terminal(inst.dir, args, binary=binary, capture_output=True, **kwargs)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def ringsec_log(inst, *args):
    return run_tool(LOG_BIN, inst, list(args))


def ringsec_lock(inst, *args):
    return run_tool(LOCK_BIN, inst, list(args))


def set_written(path, year, month, day):
    """The modification time of a log, from which its years count back."""
    when = time.mktime((year, month, day, 12, 0, 0, 0, 0, -1))
    os.utime(path, (when, when))

