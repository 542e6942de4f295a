#!/usr/bin/env python3
"""Reads the includes of every source and header of the tree and fails on one
that runs back up the floors, or across a line of one floor that is not open.

Usage: include_floors.py [SOURCE_DIR]

Each folder stands on a floor; a folder may include its own headers and those
of any lower floor. Of one floor, only the pairs in SAME_FLOOR may include
each other, in the direction given. A header of the build tree
(ringsec_version.h) or of a library outside it stands beside the system
headers, open to every folder.
"""

import pathlib
import re
import sys

FLOORS = {
    "platform": 0,
    "run": 1,
    "term": 2,
    "config": 3,
    "callerid": 3,
    "records": 3,
    "screening": 4,
    "tryout": 5,
    "capture": 5,
    "tests": 6,
    "fuzz": 6,
    "bench": 6,
}

# The one files that are programs, though they stand in a folder of the
# system: they sit on the programs' floor.
PROGRAM_FILES = {"screening/main.cpp": 5}

# (from, to): the folder `from` may include `to` of the same floor.
SAME_FLOOR = {
    ("callerid", "config"),
    ("records", "config"),
}

BUILD_TREE_HEADERS = {"ringsec_version.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".cpp", ".h"}


def floor_of(relative):
    return PROGRAM_FILES.get(relative, FLOORS[relative.split("/")[0]])


def fault(root, relative, folder, target):
    """Why the include of `target` from the file `relative` is not allowed,
    or None when it is."""
    if target in BUILD_TREE_HEADERS:
        return None
    to = target.split("/")[0]
    if to not in FLOORS:
        # A header of a library outside the tree (gtest) is not ours.
        if not (root / target).exists():
            return None
        return f'"{target}" is not in a folder of the floors'
    if to == folder:
        return None
    here, there = floor_of(relative), FLOORS[to]
    if there > here:
        return f"{folder}/ (floor {here}) includes {to}/ (floor {there}), above it"
    if there == here and (folder, to) not in SAME_FLOOR:
        return f"{folder}/ and {to}/ share floor {here}, and {folder}/ may not include {to}/"
    return None


def check(root):
    faults = []
    checked = 0
    for path in sorted(root.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(root).as_posix()
        folder = relative.split("/")[0]
        if folder.startswith(("build", ".")):
            continue
        if folder not in FLOORS or "/" not in relative:
            faults.append(f"{relative}: the folder is not on any floor")
            continue
        checked += 1
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            why = fault(root, relative, folder, match.group(1))
            if why:
                faults.append(f"{relative}:{number}: {line.strip()}: {why}")
    return checked, faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    checked, faults = check(root)
    for f in faults:
        print(f)
    if checked == 0:
        print(f"no sources found below {root}")
        return 1
    print(f"{checked} files read, {len(faults)} includes out of their floors")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
