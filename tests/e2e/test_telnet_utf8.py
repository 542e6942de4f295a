#!/usr/bin/env python3
"""The README's UTF-8 telnet node, run as written (telnet_node): the telnet
node's answering script made to export RINGSEC_CALLER_CHARSET=UTF-8 with the
README's command, and a caller on a raw socket who answers RINGSEC's probe
and then presses ENTER. The banner's box, code page 437 bytes from 80h up,
comes as UTF-8: the characters of the box, and not one byte that is not
UTF-8. Run as root; otherwise skipped."""

import os
import shutil
import sys

import guide
import harness
import private_mounts
from harness import check
from telnet_node import TELNETD, RawClient, TelnetNode

PROBE = b"\x1b[6n"
# The banner's frame: code page 437's DAh, C4h, CDh, BFh, B3h, C0h, D9h.
BOX = "\u250c\u2500\u2550\u2510\u2502\u2514\u2518"


def utf8_caller(folder):
    node = TelnetNode(folder, 60)
    try:
        node.machine.run_step(guide.guide_file("node 3's callers' terminals speak UTF-8"))
        with open("/srv/bbs/node3/answer.sh") as f:
            check("\nexport RINGSEC_CALLER_CHARSET=UTF-8\n" in f.read(),
                  "the README's command did not take the \"#\" out")
        c = RawClient(node.port)
        try:
            c.wait_for(PROBE, 20)
            c.send(b"\x1b[25;80R")
            c.wait_for(b"Hit the", 20)
            c.send(b"\r\0")
            c.wait_for(b"BBS HERE", 10)
            c.wait_closed(10)
        finally:
            c.close()
        shown = c.text()
        try:
            text = shown.decode("utf-8")
        except UnicodeDecodeError as e:
            raise AssertionError("not UTF-8 at byte %d: %r" % (e.start, shown[e.start - 20:e.start + 20]))
        missing = [ch for ch in BOX if ch not in text]
        check(not missing, "the box lacks %r: %r" % (missing, text[:400]))
    finally:
        node.close()


def test_utf8_telnet_node():
    private_mounts.run_inside(__file__, utf8_caller)


private_mounts.serve_inside([utf8_caller])

if __name__ == "__main__":
    if os.geteuid() != 0:
        print("skipped: telnetd runs its program as root, and needs a namespace of its own")
        sys.exit(0)
    if not all(shutil.which(p) for p in ("socat", "unshare", "setpriv", "adduser", "cmake")) or \
            not os.path.exists(TELNETD):
        print("skipped: socat, telnetd, unshare, setpriv, adduser or cmake is not installed")
        sys.exit(0)
    harness.main([test_utf8_telnet_node])
