"""The answering script on a caller's line, as mgetty hands it over: the
script started as a given user, a session leader whose controlling
terminal, standard input, output and error are a new pseudo-terminal in
cooked mode (line editing, echo and the signal characters on), with the
signals at their defaults; the test holds the far end. Standard library
only."""

import fcntl
import os
import signal
import termios
import time

import harness

INT_IGNORED = 1 << (signal.SIGINT - 1)


def session_states(sid):
    """The state letter of every process of the session `sid`."""
    return {pid: state for pid, (_, state, _, session) in harness.process_table().items()
            if session == sid}


def ignores_int(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigIgn:"):
                    return int(line.split()[1], 16) & INT_IGNORED != 0
    except OSError:
        pass
    return False


class Line:
    """The script started on a new line, as the user `uid`: the far end of
    the line is `master`."""

    def __init__(self, script, uid):
        self.master, slave = os.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[3] |= termios.ICANON | termios.ISIG | termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        name = os.ttyname(slave)
        started_r, started_w = os.pipe2(os.O_CLOEXEC)
        pid = os.fork()
        if pid == 0:
            try:
                os.close(self.master)
                os.close(started_r)
                os.setsid()
                line = os.open(name, os.O_RDWR)
                fcntl.ioctl(line, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(line, fd)
                os.closerange(3, started_w)
                os.closerange(started_w + 1, 1024)
                for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP, signal.SIGPIPE,
                            signal.SIGHUP, signal.SIGXFSZ):
                    signal.signal(sig, signal.SIG_DFL)
                os.chdir("/")
                os.execv("/usr/bin/setpriv", ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid,
                                              "--init-groups", "--bounding-set=-sys_time", "--",
                                              "/bin/sh", script])
            finally:
                os._exit(127)
        os.close(slave)
        os.close(started_w)
        os.read(started_r, 1)  # nothing, once the program has started
        os.close(started_r)
        self.pid = pid
        self.received = b""
        self.status = None
        self.stopped = set()
        os.set_blocking(self.master, False)

    def pump(self):
        try:
            data = os.read(self.master, 65536)
        except (BlockingIOError, OSError):
            data = b""
        self.received += data
        return data

    def send(self, data):
        try:
            os.write(self.master, data)
        except (BlockingIOError, OSError):
            pass

    def run(self, caller, seconds=20):
        """Plays `caller(line)` until the script has ended; returns its
        exit code (negative: the signal that ended it)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            caller(self)
            self.pump()
            self.stopped.update(p for p, s in session_states(self.pid).items() if s == "T")
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.status = os.waitstatus_to_exitcode(status)
                time.sleep(0.05)
                while self.pump():
                    pass
                return self.status
            time.sleep(0.002)
        os.killpg(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise AssertionError("the script did not end within %d s; the line showed %r"
                             % (seconds, self.received[-300:]))

    def close(self):
        os.close(self.master)
