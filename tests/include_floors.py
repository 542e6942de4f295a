#!/usr/bin/env python3
"""Reads the includes of every source and header of the tree and fails on one
that runs back up the floors, or across a line of one floor that is not open.
Then reads CMakeLists.txt: each folder's library (ringsec_<folder>) lists its
sources by name and links exactly the libraries of the folders it includes,
so the library graph stands in the same floors.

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
    "calllog": 5,
    "locking": 5,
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
    included = {}  # folder -> the other folders its files include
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
            target = match.group(1)
            why = fault(root, relative, folder, target)
            if why:
                faults.append(f"{relative}:{number}: {line.strip()}: {why}")
            to = target.split("/")[0]
            if to in FLOORS and to != folder and relative not in PROGRAM_FILES:
                included.setdefault(folder, set()).add(to)
    return checked, faults + check_libraries(root, included)


ADD_LIBRARY = re.compile(r"add_library\((ringsec_\w+)\s+STATIC\s+([^)]*)\)")
LINK = re.compile(r"target_link_libraries\((ringsec_\w+)\s+(?:PUBLIC|PRIVATE)\s+([^)]*)\)")


def check_libraries(root, included):
    cmake = (root / "CMakeLists.txt").read_text(encoding="utf-8")
    links = {name: set(args.split()) for name, args in LINK.findall(cmake)}
    faults = []
    seen = set()
    for name, sources in ADD_LIBRARY.findall(cmake):
        folder = name[len("ringsec_"):]
        if folder not in FLOORS:
            continue
        seen.add(folder)
        for source in sources.split():
            if not source.startswith(folder + "/") or any(c in source for c in "*$"):
                faults.append(f"CMakeLists.txt: {name} lists {source}, not a file of {folder}/ by name")
        wanted = {"ringsec_" + f for f in included.get(folder, set())}
        linked = {l for l in links.get(name, set()) if l.startswith("ringsec_")}
        for extra in sorted(linked - wanted):
            faults.append(f"CMakeLists.txt: {name} links {extra}, but {folder}/ does not include it")
        for missing in sorted(wanted - linked):
            faults.append(f"CMakeLists.txt: {name} does not link {missing}, which {folder}/ includes")
    for folder in sorted(set(included) - seen):
        if FLOORS[folder] < FLOORS["tests"]:
            faults.append(f"CMakeLists.txt: {folder}/ has no library ringsec_{folder}")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    checked, faults = check(root)
    for f in faults:
        print(f)
    if checked == 0:
        print(f"no sources found below {root}")
        return 1
    print(f"{checked} files read; {len(faults)} includes or links out of their floors")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
