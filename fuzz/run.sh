#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#
#   bash fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS defaults to 10; TARGET names such as report_tail (default: all).
# FUZZ_JOBS=N runs up to N targets at once (default 1); FUZZ_BUILD_DIR
# builds elsewhere than build-fuzz; RINGSEC_WERROR=ON makes a warning fail
# the build.
#
# Each target keeps a merged corpus between runs, outside git, in
# fuzz/corpus-run/<target>/ (FUZZ_CORPUS_DIR for another place): a run
# starts from it and the committed seeds in fuzz/corpus/<target>/, and what
# it found is merged back into the smallest set that keeps every feature,
# so runs add up. <target>.total there counts the seconds and executions of
# all runs; the run's log and any crashing input stay beside it.
# Prints executions and coverage (cov: edges, ft: features) per target;
# exits non-zero when a target found anything.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
shift $(($# > 0 ? 1 : 0))
jobs=${FUZZ_JOBS:-1}
build=${FUZZ_BUILD_DIR:-"$root/build-fuzz"}
run=${FUZZ_CORPUS_DIR:-"$root/fuzz/corpus-run"}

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
# The targets' scratch installations and new inputs go here, and go with
# the run.
scratch=$(mktemp -d "$build/fuzz-tmp.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The last coverage line of a libFuzzer log: "cov ft".
coverage_of() {
  sed -n 's/^#[0-9]*.* cov: \([0-9]*\) ft: \([0-9]*\).*/\1 \2/p' "$1" 2>/dev/null | tail -1
}

fuzz_one() {
  local name=$1
  local binary="$build/fuzz/${name}_fuzzer"
  local corpus="$run/$name" seeds="$root/fuzz/corpus/$name"
  local found="$scratch/$name-new" merged="$scratch/$name-merged"
  [ -x "$binary" ] || { echo "no fuzz target $name" >"$run/$name.log"; return 2; }
  mkdir -p "$corpus" "$run/$name-findings" "$found" "$merged" "$scratch/$name-tmp"
  # New inputs go to the first folder; the corpus and the seeds are read.
  TMPDIR="$scratch/$name-tmp" "$binary" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$run/$name-findings/" \
    "$found" "$corpus" "$seeds" >"$run/$name.log" 2>&1
  local code=$?
  # Merged even after a finding, so that nothing found so far is lost.
  if TMPDIR="$scratch/$name-tmp" "$binary" -merge=1 "$merged" "$corpus" "$found" "$seeds" \
    >"$run/$name.merge.log" 2>&1; then
    rm -rf "$corpus" && mv "$merged" "$corpus"
  else
    cp -n "$found"/* "$corpus"/ 2>/dev/null
  fi
  return $code
}

for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  rm -f "$run/$name.rc"
  (fuzz_one "$name"; echo $? >"$run/$name.rc") &
done
wait

failed=0
printf '%-16s %8s %12s %6s %7s %7s %14s  %s\n' \
  target seconds executions cov ft corpus "total seconds" result
for name in "${targets[@]}"; do
  log="$run/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null | tail -1)
  read -r cov ft <<<"$(coverage_of "$log")"
  files=$(find "$run/$name" -type f 2>/dev/null | wc -l)
  # Totals over every run kept in this corpus: seconds and executions.
  total_seconds=0 total_execs=0
  [ -f "$run/$name.total" ] && read -r total_seconds total_execs <"$run/$name.total"
  total_seconds=$((${total_seconds:-0} + seconds))
  total_execs=$((${total_execs:-0} + ${execs:-0}))
  echo "$total_seconds $total_execs" >"$run/$name.total"
  result=ok
  code=$(cat "$run/$name.rc" 2>/dev/null || echo 2)
  if [ "$code" -ne 0 ]; then
    failed=1
    finding=$(ls -t "$run/$name-findings" 2>/dev/null | head -1)
    result="FINDING (exit $code) ${finding:+$run/$name-findings/$finding} log: $log"
  fi
  printf '%-16s %8s %12s %6s %7s %7s %14s  %s\n' "$name" "$seconds" "${execs:-?}" \
    "${cov:-?}" "${ft:-?}" "$files" "$total_seconds" "$result"
done
exit $failed
