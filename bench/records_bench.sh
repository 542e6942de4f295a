#!/bin/sh
# Builds records_bench, makes a full-size installation in a temporary
# directory and runs one screening pass over its caller records:
#   a type 0 user file of 32,767 records (33 MB),
#   a lockout list of 100,000 lines,
#   a former-user list of 100,000 lines,
# none of them matching the caller before its last record or line.
# Usage: bench/records_bench.sh [BUILD_DIR] [ROUNDS]
# Set KEEP=1 to keep the generated installation (its path is printed).
# Timings mean most from an optimised build (-DCMAKE_BUILD_TYPE=RelWithDebInfo).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
rounds=${2:-5}
ninja -C "$build" records_bench >/dev/null
work=$(mktemp -d /tmp/ringsec-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
[ -n "${KEEP:-}" ] && trap - EXIT && echo "$work"

python3 - "$work" <<'PY'
import os, struct, sys
root = sys.argv[1]
number = b"613-555-0123"

def counted(text, width):
    return bytes([len(text)]) + text + b"\0" * (width - 1 - len(text))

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
        last = k == records - 1
        phone = number if last else b"819-%03d-%04d" % (k % 1000, k % 10000)
        r = bytearray(b"\x20" * 1016)
        r[0:36] = counted(b"USER %05d" % k, 36)
        r[266:302] = counted(b"HANDLE%05d" % k, 36)
        r[387:403] = counted(phone, 16)
        r[403:419] = counted(b"", 16)
        r[419:425] = counted(b"21:30", 6)
        r[425:434] = counted(b"12-24-25", 9)
        f.write(r)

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
"$build/bench/records_bench" "$work" "$rounds"
