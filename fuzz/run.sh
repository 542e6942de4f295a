#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#
#   bash fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS defaults to 10; TARGET names such as report_tail (default: all).
# FUZZ_JOBS=N runs up to N targets at once (default 1); FUZZ_BUILD_DIR
# builds elsewhere than build-fuzz; RINGSEC_WERROR=ON makes a warning fail
# the build. Each target starts from a scratch copy
# of its seeds in fuzz/corpus-run/<target>/, so the committed seeds stay
# small; its log and any crashing input are kept in fuzz/corpus-run/.
# Exits non-zero when a target found anything.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
shift $(($# > 0 ? 1 : 0))
jobs=${FUZZ_JOBS:-1}
build=${FUZZ_BUILD_DIR:-"$root/build-fuzz"}
run="$root/fuzz/corpus-run"

if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi

# New build directories use Ninja; one that exists keeps its generator.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DRINGSEC_FUZZ=ON -DBUILD_TESTING=OFF \
  -DRINGSEC_WERROR="${RINGSEC_WERROR:-OFF}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 2
cmake --build "$build" --parallel 4 >/dev/null || { cmake --build "$build" --parallel 1; exit 2; }

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/*_fuzzer.cpp; do
    name=$(basename "$source" _fuzzer.cpp)
    targets+=("$name")
  done
fi

mkdir -p "$run"
# The targets' scratch installations go here, and go with the run.
scratch=$(mktemp -d "$build/fuzz-tmp.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fuzz_one() {
  local name=$1
  local binary="$build/fuzz/${name}_fuzzer"
  [ -x "$binary" ] || { echo "no fuzz target $name" >"$run/$name.log"; return 2; }
  mkdir -p "$run/$name" "$run/$name-findings"
  cp -f "$root/fuzz/corpus/$name"/* "$run/$name/" 2>/dev/null
  TMPDIR="$scratch" "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$run/$name-findings/" "$run/$name" >"$run/$name.log" 2>&1
}

for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  rm -f "$run/$name.rc"
  (fuzz_one "$name"; echo $? >"$run/$name.rc") &
done
wait

failed=0
printf '%-16s %8s %14s  %s\n' target seconds executions result
for name in "${targets[@]}"; do
  log="$run/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null | tail -1)
  result=ok
  code=$(cat "$run/$name.rc" 2>/dev/null || echo 2)
  if [ "$code" -ne 0 ]; then
    failed=1
    finding=$(ls "$run/$name-findings" 2>/dev/null | head -1)
    result="FINDING (exit $code) ${finding:+$run/$name-findings/$finding} log: $log"
  fi
  printf '%-16s %8s %14s  %s\n' "$name" "$seconds" "${execs:-?}" "$result"
done
exit $failed
