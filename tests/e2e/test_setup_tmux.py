#!/usr/bin/env python3
"""`ringsec setup` in a real terminal (tmux), then a screening run that uses
what was saved.

The sysop edits the BBS log path in small letters, switches the port to
LOCAL and saves. The next screening run must append to the BBS log named in
small letters in the installation directory: the path was stored in
capitals and DOS paths are found without regard to letter case.

Needs RINGSEC_BIN (the built program). Skips only when tmux is missing.
"""

import os
import shlex
import shutil
import sys

from harness import (SHADE, Installation, Tmux, check, command, expected_menu, main,
                     run_without_terminal)

SQUARE = "\u25a0"  # code page 437 byte FEh, the small square
RECORD_SIZE = 558


def sysop_installation():
    """No configuration yet; the sysop's files named in small letters, as
    Linux users do, with the phone log on drive C:."""
    inst = Installation(no_config=True)
    inst.write("bbs.log", b"EARLIER CALL\r\n")
    inst.write("c/ringsec.d1", b"TIME: 12-22 12:00\xffCALLER NUMBER: 6135551234\r\n")
    os.symlink(inst.path("c"), inst.path("dosdevices/c:"))
    return inst


def shows(screen, rows):
    return all(screen[n] == text for n, text in rows.items())


def check_rows(screen, rows):
    for n, text in rows.items():
        check(screen[n] == text, "row %d: %r, not %r" % (n, screen[n], text))


def start_setup(tmux):
    """`ringsec setup` in the pane, its exit code left on the screen; waits
    for the whole menu (the row is drawn before the values are)."""
    setup = " ".join(shlex.quote(a) for a in command(["setup"]))
    tmux.start(setup + '; echo "EXIT=$?"; sleep 600')
    return tmux.wait_for(lambda s: shows(s, expected_menu()), "the menu")


def save_and_end(tmux):
    tmux.literal("s")
    screen = tmux.wait_for(lambda s: any(line == "EXIT=1" for line in s.values()),
                           "the end of the setup run")
    check(screen[2] == SQUARE + " RINGSEC Configuration File Saved!", "row 2: %r" % screen[2])


def test_setup_saves_and_the_next_run_uses_it():
    with sysop_installation() as inst:
        tmux = Tmux(inst.dir)
        try:
            # The menu as a new record shows it, the cursor after SELECT OPTION:.
            screen = start_setup(tmux)
            check_rows(screen, expected_menu())
            check(tmux.cursor() == (15, 21), "cursor at %r" % (tmux.cursor(),))

            # LOCAL: 1, 2, 3, 4, LOCAL.
            tmux.literal("bbbb")
            tmux.wait_for(lambda s: "LOCAL" in s[6], "the port set to LOCAL")

            # The BBS log path in small letters. Backspace (DEL from the
            # terminal) takes back a typo; a cursor key is ignored; Enter ends
            # the edit.
            tmux.literal("d")
            tmux.wait_for(lambda s: s[8].startswith("[D]") and tmux.cursor() == (39, 8),
                          "the editor on row 8")
            tmux.literal("bbs.logx")
            tmux.wait_for(lambda s: "BBS.LOGX" in s[8], "the typed path in capitals")
            tmux.keys("BSpace")
            tmux.wait_for(lambda s: s[8].endswith("BBS.LOG" + SHADE * 33),
                          "the shade after backspace")
            tmux.keys("Left")
            tmux.keys("Enter")
            edited = expected_menu(bbs_log="BBS.LOG", port="LOCAL")
            screen = tmux.wait_for(lambda s: shows(s, edited) and tmux.cursor() == (15, 21),
                                   "the menu again")
            check_rows(screen, edited)
            save_and_end(tmux)
        finally:
            tmux.kill()

        record = inst.read("RINGSEC.CFG")
        check(len(record) == RECORD_SIZE, "record of %d bytes" % len(record))
        check(record[0:2] == b"\xec\x6a", "magic %r" % record[0:2])
        check(record[3] == 0, "port %d, not LOCAL" % record[3])
        check(record[8:16] == b"BBS.LOG\0", "BBS log path %r" % record[8:16])

        # The next screening run, without a terminal: its BBS log record
        # starts with the line end that closes the earlier one.
        with open(inst.path("stdout.txt"), "wb") as out, \
                open(inst.path("stderr.txt"), "wb") as err:
            run = run_without_terminal(inst.dir, stdout=out, stderr=err, timeout=120)
        shown = inst.read("stdout.txt")
        check(run.returncode == 1, "exit code %r: %r" % (run.returncode, shown))
        log = inst.read("bbs.log")
        check(log.startswith(b"EARLIER CALL\r\n\r\n"), "bbs.log %r" % log)
        check("BBS.LOG" not in os.listdir(inst.dir), "a BBS.LOG in capitals was made")
        check(b"Couldn't open" not in shown, "shown: %r" % shown)


def setup_session(steps):
    """Runs `ringsec setup` from no configuration, edits the BBS log path
    with `steps(tmux)`, saves with S and returns the file's bytes."""
    with sysop_installation() as inst:
        tmux = Tmux(inst.dir)
        try:
            start_setup(tmux)
            steps(tmux)
            edited = expected_menu(bbs_log="AB")
            tmux.wait_for(lambda s: shows(s, edited) and tmux.cursor() == (15, 21),
                          "the menu with the edited path")
            save_and_end(tmux)
        finally:
            tmux.kill()
        return inst.read("RINGSEC.CFG")


def test_alt_keys_neither_leave_the_menu_nor_type_into_a_field():
    def plain(tmux):
        tmux.literal("d")
        tmux.wait_for(lambda s: tmux.cursor() == (39, 8), "the editor on row 8")
        tmux.literal("ab")
        tmux.keys("Enter")

    def with_alt_keys(tmux):
        # The terminal sends each as ESC and the key at once. Alt+] has the
        # scan code 1Bh, the byte of ESC itself.
        tmux.keys("M-s", "M-x", "M-]", "M-1")
        tmux.literal("d")
        tmux.wait_for(lambda s: tmux.cursor() == (39, 8), "the editor on row 8")
        tmux.literal("a")
        tmux.keys("M-c", "M-s")
        tmux.literal("b")
        tmux.wait_for(lambda s: s[8].endswith("AB" + SHADE * 38), "AB in the field")
        tmux.keys("Enter")

    expected = setup_session(plain)
    check(expected[8:11] == b"AB\0", "BBS log path %r" % expected[8:11])
    with_alt = setup_session(with_alt_keys)
    check(with_alt == expected, "the Alt keys changed the record")


if __name__ == "__main__":
    if shutil.which("tmux") is None:
        print("skipped: tmux missing")
        sys.exit(0)
    main([test_setup_saves_and_the_next_run_uses_it,
          test_alt_keys_neither_leave_the_menu_nor_type_into_a_field])
