#!/usr/bin/env python3
"""A stand-in for the program that captures the modem's caller-ID messages:
appends one report line to the phone log under an exclusive lock, as the
real one must while RINGSEC may be reading the log.

    capture.py PHONE.LOG 'TIME: 12-22 10:30\\xffCALLER NUMBER: 5550123'
"""

import fcntl
import sys


def append_report(path, report):
    with open(path, "ab") as log:
        fcntl.flock(log, fcntl.LOCK_EX)
        try:
            log.write(report + b"\r\n")
            log.flush()
        finally:
            fcntl.flock(log, fcntl.LOCK_UN)


if __name__ == "__main__":
    append_report(sys.argv[1], sys.argv[2].encode("latin-1").decode("unicode_escape").encode("latin-1"))
