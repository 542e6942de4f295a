#!/usr/bin/env python3
"""The console is the console at SETUP and in LOCAL mode, whatever
dosdevices/ holds: in a real terminal (tmux), with the guide's
`ln -s /dev/tty dosdevices/com1`, the setup screen draws its menu, takes
keys and saves; a LOCAL call shows the banner and takes ENTER; and a LOCAL
call whose dosdevices/com1 is a stale link to the pseudo-terminal number
that the console now has works as well. ringsec-try says what such a port
is, with or without a terminal.

Needs RINGSEC_BIN (the built program). Skips only when tmux is missing."""

import os
import re
import shlex
import shutil
import sys

from harness import (REPORT, Installation, Run, Tmux, check, check_console_restored, command,
                     config_bytes, expected_menu, main, program, run_without_terminal)

SUMMARY = b"12/22 10:30 613-555-0123 JOHN DOE  *NEW*"


def pane_command(prefix=""):
    """`prefix`, then ringsec in the pane, its exit code left on the screen."""
    ringsec = " ".join(shlex.quote(a) for a in command())
    return prefix + ringsec + '; echo "EXIT=$?"; sleep 600'


def exit_line(screen):
    """The exit code the pane's shell printed, as "EXIT=N"."""
    for line in screen.values():
        found = re.search(r"EXIT=\d+", line)
        if found:
            return found.group(0)
    return None


def local_call(inst, prefix=""):
    """A LOCAL call in tmux, ENTER pressed at the countdown; the screen at
    the end."""
    inst.write("BBS.LOG", b"")
    inst.write("PHONE.LOG", REPORT + b"\r\n")
    tmux = Tmux(inst.dir)
    try:
        tmux.start("sh -c " + shlex.quote(pane_command(prefix)))
        tmux.wait_for(lambda s: any("Hit the" in line for line in s.values()), "the countdown",
                      timeout=20)
        tmux.keys("Enter")
        screen = tmux.wait_for(exit_line, "the end of the call", timeout=20)
    finally:
        tmux.kill()
    text = "\n".join(screen.values())
    check(exit_line(screen) == "EXIT=0", "not let on:\n" + text)
    check("Caller-ID Security Program for CID Modems" in text, "no banner:\n" + text)
    check("\u250c" in text and "\u2518" in text, "no banner frame:\n" + text)
    check("Thank you. Please Wait while Loading..." in text, "no thanks:\n" + text)
    check(inst.read("BBS.LOG") == b"\r\n" + SUMMARY, "BBS log %r" % inst.read("BBS.LOG"))


def test_setup_with_com1_on_dev_tty_draws_takes_keys_and_saves():
    with Installation(no_config=True) as inst:
        os.symlink("/dev/tty", inst.path("dosdevices/com1"))
        tmux = Tmux(inst.dir)
        try:
            tmux.start(" ".join(shlex.quote(a) for a in command(["setup"])) +
                       '; echo "EXIT=$?"; sleep 600')
            menu = expected_menu()
            tmux.wait_for(lambda s: all(s[n] == t for n, t in menu.items()), "the menu")
            # The configuration the other end-to-end tests use: LOCAL, the
            # area code, both logs, the text and user folders, and ZyXel's
            # search strings from the presets.
            tmux.literal("bbbb")
            tmux.wait_for(lambda s: "LOCAL" in s[6], "the port set to LOCAL")
            for key, text, row in (("c", "613", 7), ("d", "bbs.log", 8), ("f", "text", 10),
                                   ("g", "users", 11)):
                tmux.literal(key)
                tmux.wait_for(lambda s, r=row: tmux.cursor()[1] == r, "the editor on row %d" % row)
                tmux.literal(text)
                tmux.keys("Enter")
                tmux.wait_for(lambda s, r=row, t=text: t.upper() in s[r] and
                              tmux.cursor() == (15, 21), "%s on row %d" % (text, row))
            tmux.literal("e")
            tmux.wait_for(lambda s: tmux.cursor() == (39 + len("C:\\RINGSEC.D1"), 9),
                          "the editor on row 9")
            tmux.keys(*["BSpace"] * len("C:\\RINGSEC.D1"))
            tmux.literal("phone.log")
            tmux.keys("Enter")
            tmux.wait_for(lambda s: "PHONE.LOG" in s[9] and tmux.cursor() == (15, 21),
                          "the phone log on row 9")
            tmux.literal("l")
            tmux.wait_for(lambda s: s[5].startswith("Please select"), "the presets")
            tmux.literal("1")
            tmux.wait_for(lambda s: "TIME: @1-@2 @3:@4" in s[13] and tmux.cursor() == (15, 21),
                          "the ZyXel strings")
            tmux.literal("s")
            screen = tmux.wait_for(exit_line, "the end of the setup screen")
        finally:
            tmux.kill()
        check(exit_line(screen) == "EXIT=1", "exit: %r" % exit_line(screen))
        check(screen[2] == "\u25a0 RINGSEC Configuration File Saved!", "row 2: %r" % screen[2])
        # The preset's template is written over the new record's, whose
        # tail stays after the terminator.
        expected = bytearray(config_bytes(modem_port=0))
        expected[208 + 18:208 + 24] = b"Press [L] For Auto-Setup"[18:]
        check(inst.read("RINGSEC.CFG") == bytes(expected),
              "RINGSEC.CFG %r" % inst.read("RINGSEC.CFG"))


def test_local_call_with_com1_on_dev_tty_takes_enter():
    with Installation() as inst:
        os.symlink("/dev/tty", inst.path("dosdevices/com1"))
        local_call(inst)


def test_local_call_with_a_stale_link_to_this_terminal_takes_enter():
    with Installation() as inst:
        # Left from an earlier call on a pseudo-terminal whose number the
        # console has now.
        local_call(inst, prefix='ln -s "$(tty)" dosdevices/com1 && ')
        check(os.path.realpath(inst.path("dosdevices/com1")).startswith("/dev/pts/"),
              "com1 is not a pseudo-terminal: %s" % os.path.realpath(inst.path("dosdevices/com1")))


def test_try_check_calls_com1_on_dev_tty_the_answered_line():
    """With or without a terminal of its own, ringsec-try --check and the dry
    run say what the port is, and never that the driver is missing."""
    said = "the answered line, the call's own terminal, which can only be tried during a call"
    with Installation(modem_port=1) as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        os.symlink("/dev/tty", inst.path("dosdevices/com1"))
        try_bin = program("ringsec-try")
        for args in (["--check"], []):
            shown = run_without_terminal(inst.dir, args, binary=try_bin,
                                         capture_output=True).stdout.decode()
            run = Run(inst, args=args, binary=try_bin)
            run.wait(20)
            for out in (shown, run.text()):
                check(said in out and "NO FOSSIL" not in out, "ringsec-try %s: %r" % (args, out))


def test_a_call_on_com1_linked_to_dev_tty_leaves_the_terminal_as_it_was():
    """A sysop's first try at the terminal with the guide's COM1 link to
    /dev/tty: the call hangs up at the end of its countdown (DTR dropped,
    which on a line without modem lines lets go of it), lets the caller on,
    or stops at start-up, and each time the terminal gets its line editing,
    echo and output processing back."""
    for enter in (True, False):
        with Installation(modem_port=1) as inst:
            inst.write("BBS.LOG", b"")
            inst.write("PHONE.LOG", REPORT + b"\r\n")
            os.symlink("/dev/tty", inst.path("dosdevices/com1"))
            run = Run(inst)
            code = run.wait(60, until=lambda r: b"Hit the" in r.screen,
                            then=(lambda r: r.type(b"\r")) if enter else None)
            check(code == (0 if enter else 1), "exit code %r" % code)
            check_console_restored(run)
    # A run that stops at start-up once the port is open (here a report
    # screened already) puts the terminal back as well.
    with Installation(modem_port=1) as inst:
        inst.write("BBS.LOG", b"")
        inst.write("PHONE.LOG", REPORT + b"\xdb *NEW*\r\n")
        os.symlink("/dev/tty", inst.path("dosdevices/com1"))
        run = Run(inst)
        code = run.wait(30)
        check(code == 1, "stopped at start-up: exit code %r" % code)
        check_console_restored(run)


if __name__ == "__main__":
    if shutil.which("tmux") is None:
        print("skipped: tmux missing")
        sys.exit(0)
    main([test_setup_with_com1_on_dev_tty_draws_takes_keys_and_saves,
          test_local_call_with_com1_on_dev_tty_takes_enter,
          test_local_call_with_a_stale_link_to_this_terminal_takes_enter,
          test_try_check_calls_com1_on_dev_tty_the_answered_line,
          test_a_call_on_com1_linked_to_dev_tty_leaves_the_terminal_as_it_was])
