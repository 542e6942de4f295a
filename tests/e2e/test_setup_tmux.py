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
import tempfile
import unittest

from harness import Tmux, command, run_without_terminal

BIN = os.path.abspath(os.environ["RINGSEC_BIN"]) if os.environ.get("RINGSEC_BIN") else ""
SHADE = "\u2591"  # code page 437 byte B0h, the light shade
SQUARE = "\u25a0"  # code page 437 byte FEh, the small square
TITLE = "        RINGSENTINEL V2.52 Linux edition, for BBS sysops everywhere!"
RECORD_SIZE = 558


def field_row(label, room, value):
    return label + value + SHADE * (room - len(value))


def expected_menu(bbs_log="", port="1"):
    """Rows 1 to 21 of the setup screen as the sysop sees them."""
    return {
        1: TITLE,
        2: "",
        3: "CONFIGURATION SETUP:",
        4: "~" * 20,
        5: field_row("[A] BBS Program Type................: ", 40, "Remote Access BBS V2.02"),
        6: field_row("[B] Modem (COM 1-4, LOCAL for Test).: ", 5, port),
        7: field_row("[C] Your Area Code..................: ", 3, ""),
        8: field_row("[D] Path & Filename of BBS Log File.: ", 40, bbs_log),
        9: field_row("[E] Path & Filename of Phone# Log...: ", 40, "C:\\RINGSEC.D1"),
        10: field_row("[F] Path to Text Files..............: ", 40, ""),
        11: field_row("[G] Path to User Files..............: ", 40, ""),
        12: "--- Press [L] to automatically load SEARCH STRINGS for your specific modem",
        13: field_row("[1] Search String - TIME............: ", 40, "Press [L] For Auto-Setup"),
        14: field_row("[2] Search String - CID NAME........: ", 40, ""),
        15: field_row("[3] Search String - LONG DISTANCE...: ", 40, ""),
        16: field_row("[4] Search String - OUT-OF-AREA.....: ", 40, ""),
        17: field_row("[5] Search String - CALL BLOCK......: ", 40, ""),
        18: "",
        19: "[S] Save Configuration and Exit       [ESC] Exit Without Saving",
        20: "",
        21: "SELECT OPTION:",
    }


class SetupThenScreening(unittest.TestCase):
    def setUp(self):
        self.assertTrue(BIN and os.path.exists(BIN), "RINGSEC_BIN must name the built program")
        self.dir = tempfile.mkdtemp(prefix="ringsec-e2e-setup-")
        # The sysop's files, named in small letters as Linux users do.
        with open(os.path.join(self.dir, "bbs.log"), "wb") as f:
            f.write(b"EARLIER CALL\r\n")
        os.makedirs(os.path.join(self.dir, "c"))
        os.makedirs(os.path.join(self.dir, "dosdevices"))
        os.symlink(os.path.join(self.dir, "c"), os.path.join(self.dir, "dosdevices", "c:"))
        with open(os.path.join(self.dir, "c", "ringsec.d1"), "wb") as f:
            f.write(b"TIME: 12-22 12:00\xffCALLER NUMBER: 6135551234\r\n")
        self.tmux = Tmux(self.dir)

    def tearDown(self):
        self.tmux.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    @staticmethod
    def shows(screen, rows):
        return all(screen[n] == text for n, text in rows.items())

    def assert_rows(self, screen, rows):
        for n, text in rows.items():
            self.assertEqual(screen[n], text, "row %d" % n)

    def test_setup_saves_and_the_next_run_uses_it(self):
        setup = " ".join(shlex.quote(a) for a in command(["setup"]))
        self.tmux.start(setup + '; echo "EXIT=$?"; sleep 600')

        # The menu as a new record shows it, the cursor after SELECT OPTION:.
        # The row is drawn before the values are, so wait for the whole menu.
        screen = self.tmux.wait_for(lambda s: self.shows(s, expected_menu()), "the menu")
        self.assert_rows(screen, expected_menu())
        self.assertEqual(self.tmux.cursor(), (15, 21))

        # LOCAL: 1, 2, 3, 4, LOCAL.
        self.tmux.literal("bbbb")
        self.tmux.wait_for(lambda s: "LOCAL" in s[6], "the port set to LOCAL")

        # The BBS log path in small letters. Backspace (DEL from the terminal)
        # takes back a typo; a cursor key is ignored; Enter ends the edit.
        self.tmux.literal("d")
        self.tmux.wait_for(lambda s: s[8].startswith("[D]") and self.tmux.cursor() == (39, 8),
                           "the editor on row 8")
        self.tmux.literal("bbs.logx")
        self.tmux.wait_for(lambda s: "BBS.LOGX" in s[8], "the typed path in capitals")
        self.tmux.keys("BSpace")
        self.tmux.wait_for(lambda s: s[8].endswith("BBS.LOG" + SHADE * 33), "the shade after backspace")
        self.tmux.keys("Left")
        self.tmux.keys("Enter")
        edited = expected_menu(bbs_log="BBS.LOG", port="LOCAL")
        screen = self.tmux.wait_for(
            lambda s: self.shows(s, edited) and self.tmux.cursor() == (15, 21), "the menu again")
        self.assert_rows(screen, edited)

        self.tmux.literal("s")
        screen = self.tmux.wait_for(lambda s: any(line == "EXIT=1" for line in s.values()),
                                    "the end of the setup run")
        self.assertEqual(screen[2], SQUARE + " RINGSEC Configuration File Saved!")

        with open(os.path.join(self.dir, "RINGSEC.CFG"), "rb") as f:
            record = f.read()
        self.assertEqual(len(record), RECORD_SIZE)
        self.assertEqual(record[0:2], b"\xec\x6a")
        self.assertEqual(record[3], 0)  # LOCAL
        self.assertEqual(record[8:16], b"BBS.LOG\0")

        # The next screening run, without a terminal: its BBS log record
        # starts with the line end that closes the earlier one.
        with open(os.path.join(self.dir, "stdout.txt"), "wb") as out, \
                open(os.path.join(self.dir, "stderr.txt"), "wb") as err:
            run = run_without_terminal(self.dir, stdout=out, stderr=err, timeout=120)
        with open(os.path.join(self.dir, "stdout.txt"), "rb") as f:
            shown = f.read()
        self.assertEqual(run.returncode, 1, shown)
        with open(os.path.join(self.dir, "bbs.log"), "rb") as f:
            log = f.read()
        self.assertTrue(log.startswith(b"EARLIER CALL\r\n\r\n"), log)
        self.assertNotIn("BBS.LOG", os.listdir(self.dir))
        self.assertNotIn(b"Couldn't open", shown)

    def setup_session(self, steps):
        """Runs `ringsec setup` from no configuration, edits the BBS log path
        with `steps(tmux)`, saves with S and returns the file's bytes."""
        setup = " ".join(shlex.quote(a) for a in command(["setup"]))
        self.tmux.start(setup + '; echo "EXIT=$?"; sleep 600')
        self.tmux.wait_for(lambda s: self.shows(s, expected_menu()), "the menu")
        steps(self.tmux)
        edited = expected_menu(bbs_log="AB")
        self.tmux.wait_for(lambda s: self.shows(s, edited) and self.tmux.cursor() == (15, 21),
                           "the menu with the edited path")
        self.tmux.literal("s")
        screen = self.tmux.wait_for(lambda s: any(line == "EXIT=1" for line in s.values()),
                                    "the end of the setup run")
        self.assertEqual(screen[2], SQUARE + " RINGSEC Configuration File Saved!")
        path = os.path.join(self.dir, "RINGSEC.CFG")
        with open(path, "rb") as f:
            record = f.read()
        os.remove(path)
        self.tmux.kill()
        self.tmux = Tmux(self.dir)
        return record

    def test_alt_keys_neither_leave_the_menu_nor_type_into_a_field(self):
        def plain(tmux):
            tmux.literal("d")
            tmux.wait_for(lambda s: tmux.cursor() == (39, 8), "the editor on row 8")
            tmux.literal("ab")
            tmux.keys("Enter")

        def with_alt_keys(tmux):
            # The terminal sends each as ESC and the key at once. Alt+] has
            # the scan code 1Bh, the byte of ESC itself.
            tmux.keys("M-s", "M-x", "M-]", "M-1")
            tmux.literal("d")
            tmux.wait_for(lambda s: tmux.cursor() == (39, 8), "the editor on row 8")
            tmux.literal("a")
            tmux.keys("M-c", "M-s")
            tmux.literal("b")
            tmux.wait_for(lambda s: s[8].endswith("AB" + SHADE * 38), "AB in the field")
            tmux.keys("Enter")

        expected = self.setup_session(plain)
        self.assertEqual(expected[8:11], b"AB\0")
        self.assertEqual(self.setup_session(with_alt_keys), expected)


if __name__ == "__main__":
    if shutil.which("tmux") is None:
        print("skipped: tmux missing")
        sys.exit(0)
    unittest.main(verbosity=2)
