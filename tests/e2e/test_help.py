#!/usr/bin/env python3
"""`--help` of the programs, started at a terminal in an installation
directory: the usage, what the program does and where its manual is, on
standard output, exit 0, and nothing written to the terminal and no file
touched. Any other first argument of ringsec but SETUP still gets the usage
line and exit 3."""

import os

from harness import Installation, REPORT, Run, check, main, program


def tree(inst):
    """Every file below the installation with its bytes and modification time."""
    found = {}
    for top, dirs, files in os.walk(inst.dir):
        for name in dirs + files:
            full = os.path.join(top, name)
            st = os.lstat(full)
            data = inst.read(os.path.relpath(full, inst.dir)) if os.path.isfile(full) else None
            found[full] = (st.st_mtime_ns, data)
    return found


def help_run(name):
    """`name --help` at a terminal, its standard output to a file outside
    the installation; the exit code, that output and the terminal's bytes."""
    with Installation(modem_port=1) as inst:
        inst.write("PHONE.LOG", REPORT + b"\r\n")
        os.symlink("/dev/tty", inst.path("dosdevices/com1"))
        before = tree(inst)
        out_path = inst.dir + ".out"
        try:
            run = Run(inst, args=["--help"], stdout_file=out_path, binary=program(name))
            code = run.wait(10)
            with open(out_path, "rb") as f:
                out = f.read()
        finally:
            if os.path.exists(out_path):
                os.unlink(out_path)
        check(tree(inst) == before, "%s --help touched a file" % name)
        return code, out, run.screen


def test_each_program_prints_its_help_and_exits_0_and_ringsec_nothing_else():
    for name, usage in (("ringsec", b"usage: ringsec            screen the call just answered\n"),
                        ("ringsec-try", b"usage: ringsec-try [REPORT]"),
                        ("ringsec-capture",
                         b"usage: ringsec-capture [--refuse=locked[,blocked]] --dir INSTALLATION"),
                        ("ringsec-log", b"usage: ringsec-log [--dir INSTALLATION] [FILTERS]"),
                        ("ringsec-lock", b"usage: ringsec-lock [--dir INSTALLATION] [--warn]")):
        code, out, screen = help_run(name)
        check(code == 0, "%s --help: exit %r" % (name, code))
        check(out.startswith(usage), "%s --help: %r" % (name, out[:200]))
        check(b"\nThe manual: man %s " % name.encode() in out, "%s --help: no manual: %r"
              % (name, out[-200:]))
        check(screen == b"", "%s --help wrote to the terminal: %r" % (name, screen[:200]))
    # Only --help itself: any other first argument of ringsec but SETUP is
    # still the usage line.
    for argument in ("-h", "--HELP", "help"):
        with Installation() as inst:
            run = Run(inst, args=[argument])
            code = run.wait(10)
            check(code == 3, "%s: exit %r" % (argument, code))
            check('Type "RINGSEC SETUP" to set-up configuration' in run.text(),
                  "%s: no usage line: %r" % (argument, run.text()))


if __name__ == "__main__":
    main([test_each_program_prints_its_help_and_exits_0_and_ringsec_nothing_else])
