#!/usr/bin/env python3
"""The README's "Removing RINGSEC", run as written on a machine of the
test's own (guide.GuideMachine without the build installed, mounted in a
private mount namespace: /etc, /usr and /var overlays, so that apt and dpkg
keep their state there). The package that cpack makes of this build is
installed with the README's apt command, then steps 1, 3 and 5 and the
blocks of the second line and the telnet node run, then the removal:
Debian's mgetty files are back as they were, byte for byte, with their mode
and owner, and nothing of the package, the example's mgetty files, the unit
or the telnet scripts is left. The answering script, which stays with the
BBS, then ends a call with "missing" in the system log and nothing shown to
the caller. Run as root; otherwise skipped."""

import glob
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

import guide
import harness
import private_mounts
from harness import check
from answer_line import Line

MGETTY_FILES = ("mgetty.config", "login.config", "dialin.config")


def build_package(folder):
    """The package of this build, in `folder`/build-release, as the
    README's commands leave it."""
    out = os.path.join(folder, "build-release")
    made = subprocess.run(["cpack", "-G", "DEB", "-B", out, "--config",
                           os.path.join(guide.build_dir(), "CPackConfig.cmake")],
                          capture_output=True, timeout=120)
    check(made.returncode == 0, "cpack: %s" % made.stdout.decode(errors="replace")[-2000:])
    check(len(glob.glob(os.path.join(out, "ringsec_*.deb"))) == 1, "cpack made %r"
          % os.listdir(out))


def as_they_are(path):
    st = os.stat(path)
    with open(path, "rb") as f:
        return f.read(), st.st_mode, st.st_uid, st.st_gid


def installed():
    shown = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", "ringsec"],
                           capture_output=True, text=True)
    return shown.returncode == 0 and shown.stdout.endswith(" installed")


def removal(folder):
    packages = tempfile.mkdtemp(prefix="ringsec-package-")
    try:
        build_package(packages)
        machine = guide.GuideMachine(install=False, parent=folder)
        try:
            machine.mount_here()
            log = private_mounts.SystemLog(folder)
            debians = {name: as_they_are("/etc/mgetty/" + name) for name in MGETTY_FILES}
            check(not installed(), "ringsec is installed on this machine")

            apt_conf = os.path.join(folder, "apt.conf")
            with open(apt_conf, "w") as f:
                f.write('APT::Get::Assume-Yes "true";\n')
            apt = ("cd %s\nexport APT_CONFIG=%s DEBIAN_FRONTEND=noninteractive\n"
                   % (packages, apt_conf))
            install = [line for line in guide.guide_file("the Debian package").splitlines()
                       if line.startswith("apt install ")]
            check(install == ["apt install ./build-release/ringsec_*.deb"],
                  "the README installs with %r" % install)
            machine.run_step(install[0], prelude=apt)
            check(installed() and os.path.exists("/usr/bin/ringsec"), "the package is not installed")

            record = os.path.join(folder, "systemctl.log")
            recorded = "systemctl() { echo \"$*\" >>%s; }\n" % record
            for step in ("1.", "3.", "5.", "a second line: node 2 on ttyS1",
                         "the telnet node: node 3", "rotating node 1's logs every week"):
                machine.run_step(guide.guide_file(step), prelude=recorded)
            check(as_they_are("/etc/mgetty/mgetty.config") != debians["mgetty.config"],
                  "step 3 did not install the example's mgetty.config")
            os.unlink(record)

            machine.run_step(guide.guide_file("removing RINGSEC"), prelude=recorded + apt)
            for name, before in debians.items():
                check(as_they_are("/etc/mgetty/" + name) == before,
                      "/etc/mgetty/%s is not Debian's as it was" % name)
            left = [p for p in ["/etc/mgetty/login.config.node2", "/etc/systemd/system/mgetty@.service",
                                "/usr/local/sbin/ringsec-telnet-gate-node3",
                                "/usr/local/sbin/ringsec-telnet-node3", "/usr/bin/ringsec",
                                "/etc/logrotate.d/ringsec-node1",
                                "/usr/bin/ringsec-capture", "/usr/share/doc/ringsec"]
                    + glob.glob("/etc/mgetty/*.before-ringsec") if os.path.lexists(p)]
            check(not left, "left after the removal: %r" % left)
            check(not installed(), "the package is still installed")
            with open(record) as f:
                asked = f.read().splitlines()
            check(asked == ["disable --now mgetty@ttyS0.service mgetty@ttyS1.service",
                            "daemon-reload"], "systemctl was asked %r" % asked)

            # A call that mgetty still hands to the answering script.
            line = Line("/srv/bbs/node1/answer.sh", pwd.getpwnam("bbs").pw_uid)
            try:
                code = line.run(lambda line: None)
            finally:
                line.close()
            check(code == 0 and line.received == b"", "the call after the removal: exit %d, the "
                  "caller saw %r" % (code, line.received))
            texts = log.texts()
            check(any(re.fullmatch(rb"answer\.sh: /usr/bin/ringsec is missing or cannot run "
                                   rb"\(exit 127\); call ended", t) for t in texts),
                  "the system log has %r" % texts)
        finally:
            machine.close()
    finally:
        shutil.rmtree(packages, ignore_errors=True)


def test_removing_ringsec():
    private_mounts.run_inside(__file__, removal)


private_mounts.serve_inside([removal])

if __name__ == "__main__":
    if os.geteuid() != 0:
        print("skipped: installing and removing a package needs root and a namespace")
        sys.exit(0)
    if not all(shutil.which(p) for p in ("apt", "dpkg-query", "cpack", "unshare", "setpriv",
                                         "adduser")) or \
            not all(os.path.exists("/etc/mgetty/" + n) for n in MGETTY_FILES):
        print("skipped: apt, dpkg, cpack, unshare, setpriv, adduser or Debian's mgetty files "
              "are not here")
        sys.exit(0)
    if installed():
        print("skipped: ringsec is installed on this machine, and its removal is tried on a "
              "machine without it")
        sys.exit(0)
    harness.main([test_removing_ringsec])
