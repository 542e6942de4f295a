#!/usr/bin/env bash
# Builds RINGSEC and runs every test: each fuzz target for a few seconds from
# its seeds, then the unit and scenario tests and the end-to-end tests of the
# built program, once as built and once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# bash fuzz/run.sh 600 runs each target for ten minutes.
FUZZ_JOBS=4 bash fuzz/run.sh 3

jobs=$(($(nproc) < 8 ? $(nproc) : 8))
for variant in build-asan:ON build:OFF; do
  dir=${variant%%:*}
  sanitize=${variant##*:}
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINGSEC_SANITIZE="$sanitize" >/dev/null
  ninja -C "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
