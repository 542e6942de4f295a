#!/usr/bin/env bash
# Does what a packager does, in the scratch folder build-package/: configures
# a Release build with the defaults, builds it (a warning fails the check),
# installs it into a staging root, runs the staged programs and renders their
# manual pages, makes the Debian package and looks inside it; then builds
# Release once more with clang++, and configures once without the tests to
# show that a plain build looks for neither GoogleTest nor Python.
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

gcc_build="$scratch/gcc-release"
build_release g++ "$gcc_build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$gcc_build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in the cache"

stage="$scratch/stage"
DESTDIR="$stage" cmake --install "$gcc_build" >/dev/null
prefix="$stage/usr/local"
installed=$(cd "$prefix" && find . -type f | sort)
docs=(share/doc/ringsec/README.md share/doc/ringsec/LICENSE
  share/doc/ringsec/example/RINGSEC.CFG share/doc/ringsec/example/RINGSEC.DAT
  share/doc/ringsec/example/TEXT/CALLBLOK.CID share/doc/ringsec/example/TEXT/CALLDEMO.CID
  share/doc/ringsec/example/answer.sh)
files=(bin/ringsec bin/ringsec-try bin/ringsec-capture share/man/man1/ringsec.1
  share/man/man1/ringsec-try.1 share/man/man1/ringsec-capture.1 "${docs[@]}")
expect_in "the staged installation" "$installed" "${files[@]/#/./}"

out=$(run_staged "$prefix/bin/ringsec" whatever)
expect_in "ringsec whatever" "$out" 'Type "RINGSEC SETUP" to set-up configuration' "exit 3"
out=$(run_staged "$prefix/bin/ringsec" --version)
[ "$out" = $'ringsec '"$version"$'\nexit 0' ] || fail "ringsec --version: $out"
for program in ringsec-try ringsec-capture; do
  out=$(run_staged "$prefix/bin/$program" --version)
  [ "$out" = "$program $version"$'\nexit 0' ] || fail "$program --version: $out"
done

for page in "$prefix"/share/man/man1/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
done

(cd "$gcc_build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$gcc_build"/ringsec_"$version"_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
expect_in "the package" "$contents" "${files[@]/#/./usr/}"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || fail "no Depends on libc6: $(dpkg-deb -f "$deb")"
for field in Maintainer Section Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
done

build_release clang++ "$scratch/clang-release"

# find_package of GoogleTest or Python would fail here: neither may be asked for.
cmake -S "$repo" -B "$scratch/plain" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON \
  >"$scratch/plain.log" 2>&1 || { cat "$scratch/plain.log"; fail "a build without tests needs more"; }

echo "package check: $(basename "$deb") ($(stat -c %s "$deb") bytes), staged programs," \
  "manual pages and a clang Release build are fine"
