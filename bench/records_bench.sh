#!/bin/sh
# Builds records_bench and ringsec-try, makes a full-size installation in a
# temporary directory and runs screening passes over its caller records:
#   a type 0 user file of 32,767 records (33 MB) with no record of the caller,
#   a lockout list of 100,000 lines matching on its last line,
#   a former-user list of 100,000 lines matching on its last line,
# in the process, and as the whole ringsec-try process (a dry run of a call
# and --check), each against cat of the same files.
# Usage: bench/records_bench.sh [BUILD_DIR] [ROUNDS]
# Set KEEP=1 to keep the generated installation (its path is printed).
# Timings mean most from an optimised build (-DCMAKE_BUILD_TYPE=RelWithDebInfo).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
rounds=${2:-5}
ninja -C "$build" records_bench ringsec-try >/dev/null
build=$(cd "$build" && pwd)
work=$(mktemp -d /tmp/ringsec-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
[ -n "${KEEP:-}" ] && trap - EXIT && echo "$work"

python3 - "$work" "$here/../tests/e2e" <<'PY'
import os, sys
root = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from harness import config_bytes, counted
number = b"613-555-0123"

os.makedirs(os.path.join(root, "USERS"))
os.makedirs(os.path.join(root, "TEXT"))
os.makedirs(os.path.join(root, "drive_c", "RA"))
os.makedirs(os.path.join(root, "dosdevices"))
os.symlink(os.path.join(root, "drive_c"), os.path.join(root, "dosdevices", "c:"))

# Type 0: 1016-byte records; name at 0, alias at 266, phones at 387 and 403,
# last-call time at 419 and date at 425.
records = 32767
with open(os.path.join(root, "USERS", "USERS.BBS"), "wb") as f:
    for k in range(records):
        phone = b"819-%03d-%04d" % (k % 1000, k % 10000)
        r = bytearray(b"\x20" * 1016)
        r[0:36] = counted(b"USER %05d" % k, 36)
        r[266:302] = counted(b"HANDLE%05d" % k, 36)
        r[387:403] = counted(phone, 16)
        r[403:419] = counted(b"", 16)
        r[419:425] = counted(b"21:30", 6)
        r[425:434] = counted(b"12-24-25", 9)
        f.write(r)

# RINGSEC.CFG: LOCAL, type 0, area code 613, the ZyXel search strings.
with open(os.path.join(root, "RINGSEC.CFG"), "wb") as f:
    f.write(config_bytes())
with open(os.path.join(root, "PHONE.LOG"), "wb") as f:
    f.write(b"earlier call\r\n")
with open(os.path.join(root, "BBS.LOG"), "wb") as f:
    f.write(b"")

with open(os.path.join(root, "RINGSEC.DAT"), "wb") as f:
    lines = [b"    !%03d-555-%04d\r\n" % (200 + k % 700, k % 10000) for k in range(99999)]
    lines.append(b"BNCH!613-555-0123 the one we know\r\n")
    f.write(b"".join(lines))
with open(os.path.join(root, "TEXT", "CALLBNCH.CID"), "wb") as f:
    f.write(b"We know this number.\r\nPlease behave.\r\n")

with open(os.path.join(root, "drive_c", "RA", "DBASE.OLD"), "wb") as f:
    lines = []
    for k in range(100000):
        phone = number if k == 99999 else b"905-%03d-%04d" % (k % 1000, k % 10000)
        name = (b"FORMER USER %06d" % k).ljust(21)
        alias = (b"OLDHANDLE%06d" % k).ljust(21)
        middle = phone.ljust(26)
        lines.append(name + alias + middle + b"03-15-19 18:42\r\n")
    f.write(b"".join(lines))
PY

ls -l "$work/RINGSEC.DAT" "$work/USERS/USERS.BBS" "$work/drive_c/RA/DBASE.OLD" |
  awk '{ printf "%-48s %10d bytes\n", $NF, $5 }'
"$build/bench/records_bench" "$work" "$rounds" "$build/ringsec-try"
