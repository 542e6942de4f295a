#!/usr/bin/env bash
# Does what a packager does, in the scratch folder build-package/: configures
# a Release build with the defaults, builds it (a warning fails the check),
# checks that its programs are hardened, installs it into a staging root,
# runs the staged programs, renders their manual pages and verifies the
# example's systemd unit, makes the Debian package, looks inside it and runs
# lintian on it (an error or a warning fails the check); then builds Release
# once more with clang++, hardened as well, and configures once without the
# tests to show that a plain build looks for neither GoogleTest nor Python.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
jobs=${JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
scratch="$repo/build-package"
rm -rf "$scratch"
mkdir -p "$scratch"

fail() {
  echo "package check: $*" >&2
  exit 1
}

# Configures and builds one Release tree with compiler $1 into $2.
build_release() {
  local compiler=$1 dir=$2
  CXX=$compiler cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Release >"$dir.log" 2>&1 ||
    { cat "$dir.log"; fail "$compiler: configure failed"; }
  cmake --build "$dir" --parallel "$jobs" >>"$dir.log" 2>&1 ||
    { cat "$dir.log"; fail "$compiler: build failed"; }
  if grep -q 'warning:' "$dir.log"; then
    grep -A3 'warning:' "$dir.log" >&2
    fail "$compiler: the Release build warns"
  fi
}

# Runs a staged program with the rest of the arguments, in an empty folder,
# without a controlling terminal (so that it never clears this one) and
# without the right to set the clock; prints its output (console lines end
# in CR LF there), then its exit code.
run_staged() {
  local guard=()
  if [ "$(id -u)" = 0 ]; then guard=(setpriv --bounding-set=-sys_time --); fi
  local run
  run=$(mktemp -d "$scratch/run-XXXXXX")
  local code=0
  (cd "$run" && setsid -w "${guard[@]}" "$@" </dev/null >"$run.out" 2>&1) || code=$?
  tr -d '\r' <"$run.out"
  echo "exit $code"
}

expect_in() {  # what, text, needle...
  local what=$1 text=$2
  shift 2
  for needle in "$@"; do
    grep -qxF -- "$needle" <<<"$text" || { echo "$text" >&2; fail "$what lacks $needle"; }
  done
}

# PIE, relocations read-only and bound at start-up, stack protection and
# the C library's checked calls, in every program of build $1.
expect_hardened() {
  local dir=$1 program
  for program in ringsec ringsec-try ringsec-capture ringsec-log ringsec-lock; do
    local elf="$dir/$program" dynamic symbols
    dynamic=$(readelf -d "$elf")
    symbols=$(readelf --dyn-syms -W "$elf")
    readelf -h "$elf" | grep -q 'Type: *DYN' || fail "$elf is not position-independent"
    grep -q 'BIND_NOW' <<<"$dynamic" || fail "$elf is not bound at start-up (-z now)"
    readelf -l "$elf" | grep -q 'GNU_RELRO' || fail "$elf has no read-only relocations (-z relro)"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$elf has no stack protection"
    grep -q '__[a-z_]*_chk@' <<<"$symbols" || fail "$elf calls no checked C library function"
  done
}

gcc_build="$scratch/gcc-release"
build_release g++ "$gcc_build"
expect_hardened "$gcc_build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$gcc_build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in the cache"

stage="$scratch/stage"
DESTDIR="$stage" cmake --install "$gcc_build" >/dev/null
prefix="$stage/usr/local"
installed=$(cd "$prefix" && find . -type f | sort)
scripts=(answer.sh ringsec-telnet ringsec-telnet-gate)
examples=(README RINGSEC.CFG RINGSEC.DAT TEXT/CALLBLOK.CID TEXT/CALLDEMO.CID "${scripts[@]}" mgetty.config
  login.config login.config.node2 mgetty@.service ringsec.logrotate)
docs=(share/doc/ringsec/README.md share/doc/ringsec/copyright share/doc/ringsec/changelog.Debian.gz
  "${examples[@]/#/share/doc/ringsec/examples/}")
pages=(ringsec.1 ringsec-try.1 ringsec-capture.1 ringsec-log.1 ringsec-lock.1)
files=(bin/ringsec bin/ringsec-try bin/ringsec-capture bin/ringsec-log bin/ringsec-lock
  "${pages[@]/#/share/man/man1/}"
  "${docs[@]}")
files=("${files[@]/%.1/.1.gz}")
expect_in "the staged installation" "$installed" "${files[@]/#/./}"

out=$(run_staged "$prefix/bin/ringsec" whatever)
expect_in "ringsec whatever" "$out" 'Type "RINGSEC SETUP" to set-up configuration' "exit 3"
out=$(run_staged "$prefix/bin/ringsec" --version)
[ "$out" = $'ringsec '"$version"$'\nexit 0' ] || fail "ringsec --version: $out"
for program in ringsec-try ringsec-capture ringsec-log ringsec-lock; do
  out=$(run_staged "$prefix/bin/$program" --version)
  [ "$out" = "$program $version"$'\nexit 0' ] || fail "$program --version: $out"
done

# Compressed as Debian's tools do (gzip -9n: no name, no time stamp), so
# that every build gives the same bytes; the changelog as the configuration
# wrote it from its template.
changelog="$gcc_build/generated/changelog.Debian"
for page in "${pages[@]/#/docs/}" "$changelog"; do
  name=$(basename "$page")
  staged=$(find "$prefix/share" -name "$name.gz")
  cmp -s "$staged" <(gzip -9nc "$page") || fail "$name.gz is not $page compressed with gzip -9n"
done
for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
done
# The copyright file carries the licence word for word.
licence=$(sed -n '/^License: Expat$/,$ { /^License:/d; s/^ //; s/^\.$//; p }' docs/copyright)
[ "$licence" = "$(sed -n '/^Permission/,$p' LICENSE)" ] || fail "docs/copyright's licence is not LICENSE"

# The example's unit as the guide installs it, for the port ttyS0; its
# Documentation= pages are looked up, the staged ones among them.
units="$scratch/units"
mkdir -p "$units"
cp "$prefix/share/doc/ringsec/examples/mgetty@.service" "$units/"
verified=$(MANPATH="$prefix/share/man:" systemd-analyze verify "$units/mgetty@ttyS0.service" 2>&1) ||
  fail "systemd-analyze verify mgetty@ttyS0.service: $verified"
[ -z "$verified" ] || fail "systemd-analyze verify mgetty@ttyS0.service: $verified"

# The README's commands that make the package and install it, run as
# written on this build, with a package of an older version left beside it
# and apt only recorded: apt is to get the one package that cpack made.
stale="$gcc_build/ringsec_0.0.1-1_amd64.deb"
touch "$stale"
recipe=$(sed -n '/^# the Debian package, built from this folder$/,/^```$/ { /^```$/d; p }' README.md)
[ -n "$recipe" ] || fail "README.md has no block \"# the Debian package, built from this folder\""
recipe=${recipe//build-release/${gcc_build#"$repo"/}}
apt_args="$scratch/apt.args"
bash -e -c "apt() { printf '%s\n' \"\$@\" >\"$apt_args\"; }; $recipe" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "the README's package commands failed"; }
release=$version-$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE "\(.*\)")$/\1/p' "$gcc_build/CPackConfig.cmake")
deb=$(ls "$gcc_build"/ringsec_"$release"_*.deb)
[ ! -e "$stale" ] || fail "the README's package commands leave an older package beside the new one"
[ "$(cat "$apt_args")" = $'install\n./'"${deb#"$repo"/}" ] ||
  fail "the README's apt install is given $(tr '\n' ' ' <"$apt_args"), not ${deb#"$repo"/}"
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
expect_in "the package" "$contents" "${files[@]/#/./usr/}"
[ "$(dpkg-deb -f "$deb" Version)" = "$release" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$release" ] ||
  fail "the package's changelog names $(dpkg-parsechangelog -l "$changelog" -S Version), not $release"
# The example's scripts are installed as programs, to be copied with their mode.
for script in "${scripts[@]}"; do
  dpkg-deb -c "$deb" | grep -q "^-rwxr-xr-x .*/examples/$script\$" ||
    fail "the package's examples/$script is not executable"
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || fail "no Depends on libc6: $(dpkg-deb -f "$deb")"
for field in Maintainer Section Description Recommends Suggests; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
done

# Every tag is shown; errors and warnings fail. Then what lintian says of
# overrides (the package has none: an unused one would show here).
# As root, lintian unpacks a copy of the package as nobody, as it advises.
as_user=()
lint_home=$(mktemp -d)
trap 'rm -rf "$lint_home"' EXIT
cp "$deb" "$lint_home/"
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  chmod 0755 "$lint_home"
  chmod 0644 "$lint_home/$(basename "$deb")"
  mkdir -m 0777 "$lint_home/tmp"
else
  mkdir "$lint_home/tmp"
fi
lint() {
  HOME="$lint_home/tmp" TMPDIR="$lint_home/tmp" "${as_user[@]}" lintian "$@" \
    "$lint_home/$(basename "$deb")" >>"$scratch/lintian.log" 2>&1
}
lint --fail-on error,warning --display-info --pedantic ||
  { cat "$scratch/lintian.log"; fail "lintian: $(basename "$deb")"; }
lint --fail-on none --show-overrides
cat "$scratch/lintian.log"

build_release clang++ "$scratch/clang-release"
expect_hardened "$scratch/clang-release"

# find_package of GoogleTest or Python would fail here: neither may be asked for.
cmake -S "$repo" -B "$scratch/plain" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON \
  >"$scratch/plain.log" 2>&1 || { cat "$scratch/plain.log"; fail "a build without tests needs more"; }

echo "package check: $(basename "$deb") ($(stat -c %s "$deb") bytes, lintian clean), staged" \
  "programs, manual pages, the systemd unit and a hardened clang Release build are fine"
