"""The one place where the end-to-end tests and the benchmarks start the
built programs and play the other side: the installation directory and its
files, the command line (as root, without the right to set the clock), a run
with a pseudo-terminal as its console, a run without a terminal, the far end
of a serial line (the caller on COM1, or a modem), a tmux server of the
test's own for a real terminal, and the setup screen as a sysop sees it there.
Standard library only."""

import contextlib
import errno
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

BIN = os.environ.get("RINGSEC_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "ringsec")

CONFIG_FIELDS = [  # name, offset, size
    ("area_code", 4, 4),
    ("bbs_log_path", 8, 50),
    ("phone_log_path", 58, 50),
    ("text_dir", 108, 50),
    ("user_dir", 158, 50),
    ("time_template", 208, 50),
    ("name_string", 258, 50),
    ("out_of_area_string", 308, 50),
    ("long_distance_string", 358, 50),
    ("call_block_string", 408, 50),
]

ZYXEL = {
    "time_template": b"TIME: @1-@2 @3:@4",
    "name_string": b"CALLER NAME: ",
    "long_distance_string": b"CALLER NUMBER: 1",
    "out_of_area_string": b"NUMBER: OUT-OF-AREA",
    "call_block_string": b"NUMBER: PRIVACY",
}

REPORT = b"TIME: 12-22 10:30\xffCALLER NAME: JOHN DOE\xffCALLER NUMBER: 5550123"


def config_bytes(bbs_type=0, modem_port=0, **fields):
    record = bytearray(558)
    record[0:2] = b"\xec\x6a"
    record[2] = bbs_type
    record[3] = modem_port
    values = {"area_code": b"613", "bbs_log_path": b"BBS.LOG",
              "phone_log_path": b"PHONE.LOG", "text_dir": b"TEXT", "user_dir": b"USERS"}
    values.update(ZYXEL)
    values.update(fields)
    for name, offset, size in CONFIG_FIELDS:
        value = values.get(name, b"")
        assert len(value) < size
        record[offset:offset + len(value)] = value
    return bytes(record)


class Installation:
    """A temporary installation directory, removed at the end."""

    def __init__(self, **config):
        self.dir = tempfile.mkdtemp(prefix="ringsec-e2e-")
        os.chmod(self.dir, 0o755)
        os.makedirs(os.path.join(self.dir, "dosdevices"))
        if config.pop("no_config", False) is False:
            self.write("RINGSEC.CFG", config_bytes(**config))

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.lexists(self.path(name))

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def program(name):
    """A program built beside the one under test."""
    return os.path.join(os.path.dirname(os.path.abspath(BIN)), name)


def command(args=(), binary=None, privileges=()):
    """The program under test (or `binary`); as root, without the right to
    set the clock, and with the further setpriv options `privileges`."""
    argv = [os.path.abspath(binary or BIN)] + list(args)
    if os.geteuid() == 0 and shutil.which("setpriv"):
        argv = ["setpriv"] + list(privileges) + ["--bounding-set=-sys_time", "--"] + argv
    return argv


def command_faking_the_clock(trace, args=(), binary=None):
    """The program under test as it is started (as root: with the right to
    set the clock), under strace, which writes each clock_settime to the
    file `trace` and fakes it: the call never reaches this machine's clock.
    Use clock_faking_works() first."""
    return ["strace", "-f", "-qq", "-o", trace, "-e", "trace=clock_settime",
            "-e", "inject=clock_settime:retval=0", "--",
            os.path.abspath(binary or BIN)] + list(args)


def clock_faking_works():
    """Whether strace here fakes a system call's result, tried on a harmless
    one (a chdir made to fail): the probe itself never asks for the clock to
    be set."""
    if shutil.which("strace") is None or shutil.which("setpriv") is None:
        return False
    probe = "import os, sys; os.chdir('/'); sys.exit(3)"
    out = subprocess.run(["setpriv", "--bounding-set=-sys_time", "--", "strace", "-qq",
                          "-e", "trace=chdir", "-e", "inject=chdir:error=ENOENT",
                          sys.executable, "-c", probe], capture_output=True, timeout=30)
    return out.returncode == 1 and b"INJECTED" in out.stderr


def start_without_terminal(cwd, args=(), binary=None, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, privileges=()):
    """Starts the program in a session of its own, without a controlling
    terminal or standard input, as a daemon or a cron job would."""
    return subprocess.Popen(command(args, binary, privileges), cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=stderr, start_new_session=True)


def run_without_terminal(cwd, args=(), binary=None, timeout=30, privileges=(), **outputs):
    """Runs the program as start_without_terminal() does, to its end; the
    outputs are subprocess.run's (capture_output, stdout, stderr)."""
    return subprocess.run(command(args, binary, privileges), cwd=cwd, stdin=subprocess.DEVNULL,
                          start_new_session=True, timeout=timeout, **outputs)


def run_with_accounts(accounts, argv, cwd, timeout=60):
    """Runs `argv` as root in a mount namespace of its own whose user
    database also knows `accounts` ((name, uid, gid) each): a program
    started as root becomes an installation's owner only where the owner
    has an account. Returns subprocess.run's result, output captured."""
    folder = tempfile.mkdtemp(prefix="ringsec-accounts-")
    try:
        for name, line in (("passwd", "%s:x:%d:%d::/nonexistent:/usr/sbin/nologin\n"),
                           ("group", "%s:x:%d:\n")):
            with open("/etc/" + name) as f:
                known = [entry for entry in f
                         if entry.split(":")[0] not in [a[0] for a in accounts]]
            with open(os.path.join(folder, name), "w") as f:
                f.write("".join(known))
                for who, uid, gid in accounts:
                    f.write(line % ((who, uid, gid) if name == "passwd" else (who, gid)))
            os.chmod(os.path.join(folder, name), 0o644)
        script = ('mount --bind "$1" /etc/passwd && mount --bind "$2" /etc/group && shift 2 && '
                  'exec "$@"')
        return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                               "sh", os.path.join(folder, "passwd"), os.path.join(folder, "group")]
                              + list(argv), cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def start_in_private_mounts(script, args, stderr=subprocess.DEVNULL):
    """Starts the shell `script` with `args` in a mount namespace of its own
    and a session of its own, so that what it binds over /etc, /var or /run
    is gone with it and stop_session() ends everything it started."""
    return subprocess.Popen(["unshare", "-m", "sh", "-c", script, "ns"] + list(args),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr,
                            start_new_session=True)


def process_table():
    """Every process now: pid -> (parent pid, state letter, command name,
    session id), from /proc."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        command, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:]
        fields = rest.split()
        table[int(name)] = (int(fields[1]), fields[0], command, int(fields[3]))
    return table


@contextlib.contextmanager
def held_locked(path):
    """The file at `path` held under an exclusive lock by this process, as
    another program writing it would hold it, for the `with` block."""
    with open(path, "rb") as holder:
        fcntl.flock(holder, fcntl.LOCK_EX)
        yield


def processes_below(roots, table=None):
    """The processes below those of `roots` (pids), zombies too: pid ->
    (state letter, command name)."""
    table = process_table() if table is None else table
    below, found, grew = set(roots), {}, True
    while grew:
        grew = False
        for pid, (parent, state, command, _) in table.items():
            if parent in below and pid not in below:
                below.add(pid)
                grew = True
                found[pid] = (state, command)
    return found


def stop_session(process):
    """Ends every process of the session `process` leads, and waits for it."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    process.wait()


class LineEnd:
    """The far end of a serial line: the master of a pseudo-terminal pair in
    raw mode. A second slave descriptor stays open so the master can be read
    before the program opens the line."""

    def __init__(self):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.slave_name = os.ttyname(slave)
        self.keep_slave = slave

    def send(self, data):
        os.write(self.master, data)


class Caller(LineEnd):
    """The caller on COM1: the far end of a line whose slave dosdevices/com1
    links to."""

    def __init__(self, installation):
        super().__init__()
        os.symlink(self.slave_name, installation.path("dosdevices/com1"))
        self.received = b""
        self.hung_up = False

    def hang_up(self):
        if not self.hung_up:
            os.close(self.master)
            self.hung_up = True

    def close(self):
        self.hang_up()
        os.close(self.keep_slave)

    def pump(self):
        """Reads what has arrived, without waiting."""
        if self.hung_up:
            return
        while True:
            ready, _, _ = select.select([self.master], [], [], 0)
            if not ready:
                return
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.received += data


class Run:
    """One run of ringsec with a pseudo-terminal as its controlling terminal
    (the local console; standard output is the same terminal unless
    `stdout_file` names a file). `before_exec` runs in the child just before
    the program starts (signal dispositions, limits, closed handles);
    `privileges` are command()'s; `wrapper` is a command that runs it (a
    tracer that fakes faults)."""

    def __init__(self, installation, args=(), stdout_file=None, before_exec=None, binary=None,
                 privileges=(), wrapper=()):
        self.installation = installation
        self.screen = b""
        # Before the child changes directory.
        argv = list(wrapper) + command(args, binary, privileges)
        pid, fd = pty.fork()
        if pid == 0:  # the child: the console is the pty's slave
            try:
                os.chdir(installation.dir)
                if stdout_file is not None:
                    out = os.open(stdout_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    os.dup2(out, 1)
                if before_exec is not None:
                    before_exec()
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd
        self.status = None
        self.started = time.monotonic()
        self.ended = None
        # The console is 80 x 25, as a PC's.
        import fcntl
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def pump(self, timeout=0.0):
        if self.fd is None:  # the console has been closed
            time.sleep(timeout)
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            self.screen += data
            return bool(data)
        return False

    def text(self):
        """What the console shows: colours and cursor moves taken out."""
        import re
        plain = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", self.screen)
        return plain.decode("utf-8", "replace")

    def type(self, keys):
        os.write(self.fd, keys)

    def poll_exit(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                self.status = status
                self.ended = time.monotonic()
        return self.status is not None

    def wait(self, timeout, caller=None, until=None, then=None, on_pump=None):
        """Pumps the console (and the caller) until the program ends, or until
        `until(self)` holds, when `then(self)` runs once. `on_pump(self)` runs
        after every pump."""
        deadline = time.monotonic() + timeout
        fired = False
        while time.monotonic() < deadline:
            self.pump(0.05)
            if caller is not None:
                caller.pump()
            if on_pump is not None:
                on_pump(self)
            if until is not None and not fired and until(self):
                fired = True
                if then is not None:
                    then(self)
            if self.poll_exit():
                # Drain what is left on the console.
                while self.pump(0.05):
                    pass
                if caller is not None:
                    caller.pump()
                return os.waitstatus_to_exitcode(self.status)
        self.kill()
        raise AssertionError("ringsec did not end within %s s; screen: %r" % (timeout, self.screen[-400:]))

    def kill(self):
        """Ends the run at once, wherever it is."""
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.status = -signal.SIGKILL

    def hang_up_console(self):
        """Closes the console's terminal, as when the sysop's session drops."""
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def console_modes(self):
        """The console terminal's local and output modes."""
        attrs = termios.tcgetattr(self.fd)
        return attrs[3], attrs[1]

    def close(self):
        if self.fd is None:
            return
        try:
            os.close(self.fd)
        except OSError:
            pass
        self.fd = None


class Tmux:
    """A tmux server of our own, on a private socket, with one 80 x 25
    window. `utf8` gives its programs a UTF-8 locale and an xterm's TERM."""

    servers = 0

    def __init__(self, workdir=None, utf8=True):
        Tmux.servers += 1
        self.socket = "ringsec-e2e-%d-%d-%d" % (os.getpid(), int(time.time() * 1000), Tmux.servers)
        self.workdir = workdir
        self.env = dict(os.environ)
        if utf8:
            self.env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm-256color")
        self.env.pop("TMUX", None)

    def run(self, *args, check=True):
        return subprocess.run(
            ["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
            env=self.env,
            check=check,
            capture_output=True,
            text=True,
        )

    def start(self, command_line):
        where = ["-c", self.workdir] if self.workdir else []
        self.run("new-session", "-d", "-x", "80", "-y", "25", *where, command_line)

    def keys(self, *keys):
        self.run("send-keys", "-t", "0", *keys)

    def literal(self, text):
        self.run("send-keys", "-t", "0", "-l", text)

    def text(self, history=0):
        """The pane's text, with up to `history` lines scrolled off above it."""
        return self.run("capture-pane", "-p", "-t", "0", "-S", str(-history), check=False).stdout

    def screen(self):
        """The 25 rows of the pane, trailing blanks removed, numbered from 1."""
        lines = self.run("capture-pane", "-p", "-t", "0").stdout.split("\n")
        lines = (lines + [""] * 25)[:25]
        return {n + 1: line.rstrip() for n, line in enumerate(lines)}

    def cursor(self):
        out = self.run("display-message", "-p", "-t", "0", "#{cursor_x} #{cursor_y}").stdout
        x, y = out.split()
        return int(x) + 1, int(y) + 1

    def wait_for(self, predicate, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        screen = self.screen()
        while time.monotonic() < deadline:
            if predicate(screen):
                return screen
            time.sleep(0.05)
            screen = self.screen()
        raise AssertionError(
            "timed out waiting for %s; screen:\n%s"
            % (what, "\n".join("%2d|%s" % (n, screen[n]) for n in sorted(screen)))
        )

    def kill(self):
        """Ends the server and takes its socket away, which tmux leaves."""
        path = self.run("display-message", "-p", "#{socket_path}", check=False).stdout.strip()
        self.run("kill-server", check=False)
        if path.endswith("/" + self.socket):
            try:
                os.unlink(path)
            except OSError:
                pass


SHADE = "\u2591"  # code page 437 byte B0h, the light shade
SETUP_TITLE = "        RINGSENTINEL V2.52 Linux edition, for BBS sysops everywhere!"


def setup_field_row(label, room, value):
    return label + value + SHADE * (room - len(value))


def expected_menu(bbs_log="", port="1"):
    """Rows 1 to 21 of the setup screen of a new record as the sysop sees
    them, with the BBS log path and the port given."""
    return {
        1: SETUP_TITLE,
        2: "",
        3: "CONFIGURATION SETUP:",
        4: "~" * 20,
        5: setup_field_row("[A] BBS Program Type................: ", 40, "Remote Access BBS V2.02"),
        6: setup_field_row("[B] Modem (COM 1-4, LOCAL for Test).: ", 5, port),
        7: setup_field_row("[C] Your Area Code..................: ", 3, ""),
        8: setup_field_row("[D] Path & Filename of BBS Log File.: ", 40, bbs_log),
        9: setup_field_row("[E] Path & Filename of Phone# Log...: ", 40, "C:\\RINGSEC.D1"),
        10: setup_field_row("[F] Path to Text Files..............: ", 40, ""),
        11: setup_field_row("[G] Path to User Files..............: ", 40, ""),
        12: "--- Press [L] to automatically load SEARCH STRINGS for your specific modem",
        13: setup_field_row("[1] Search String - TIME............: ", 40, "Press [L] For Auto-Setup"),
        14: setup_field_row("[2] Search String - CID NAME........: ", 40, ""),
        15: setup_field_row("[3] Search String - LONG DISTANCE...: ", 40, ""),
        16: setup_field_row("[4] Search String - OUT-OF-AREA.....: ", 40, ""),
        17: setup_field_row("[5] Search String - CALL BLOCK......: ", 40, ""),
        18: "",
        19: "[S] Save Configuration and Exit       [ESC] Exit Without Saving",
        20: "",
        21: "SELECT OPTION:",
    }


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_console_restored(run):
    """The console's terminal has its line editing, echo and output
    processing back after the run."""
    lflag, oflag = run.console_modes()
    check(lflag & termios.ECHO and lflag & termios.ICANON and lflag & termios.ISIG,
          "console left without echo or line editing")
    check(oflag & termios.OPOST, "console left without output processing")


def main(tests):
    """Runs the given test functions; prints the plain closing line."""
    failed = 0
    for test in tests:
        try:
            test()
            print("ok", test.__name__)
        except Exception as exc:  # noqa: BLE001 - report every failure
            failed += 1
            print("FAIL", test.__name__, "-", exc)
            import traceback
            traceback.print_exc()
    print("%d passed, %d failed" % (len(tests) - failed, failed))
    sys.exit(1 if failed else 0)


def counted(text, width):
    """A length-prefixed field of `width` bytes."""
    return bytes([len(text)]) + text + b"\0" * (width - 1 - len(text))


def users_bbs(users):
    """A type 0 user file: (name, alias, phone, last-call date, time) per record."""
    out = b""
    for name, alias, phone, date, time_text in users:
        record = bytearray(1016)
        record[0:36] = counted(name, 36)
        record[266:302] = counted(alias, 36)
        record[387:403] = counted(phone, 16)
        record[403:419] = counted(b"", 16)
        record[419:425] = counted(time_text, 6)
        record[425:435] = counted(date, 10)
        out += bytes(record)
    return out


def former_user_line(name, alias, number, last_call):
    """A line of C:\\RA\\DBASE.OLD: name 1-21, alias 22-42, 43-68 free, 69 on."""
    middle = (b" " + number).ljust(26)
    return name.ljust(21) + alias.ljust(21) + middle + last_call + b"\r\n"
