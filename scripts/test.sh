#!/usr/bin/env bash
# Builds RINGSEC and runs every test: the unit and scenario tests and the
# end-to-end tests of the built program, once as built and once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the packaging check
# (a Release build installed, packaged and run, and a clang Release build);
# last each fuzz target for a few seconds from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# New build directories use Ninja; one that exists keeps the generator it
# was made with, so every script and a plain cmake configure agree.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}

jobs=${JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
for variant in build-asan:ON build:OFF; do
  dir=${variant%%:*}
  sanitize=${variant##*:}
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINGSEC_SANITIZE="$sanitize" \
    -DRINGSEC_WERROR=ON >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  # In a session of their own, with no standard input: the tests meet the
  # machine as they do in CI, and none can touch the terminal this runs in.
  setsid --wait ctest --test-dir "$dir" --output-on-failure -j "$jobs" </dev/null
done

JOBS=$jobs bash scripts/package-check.sh

# bash fuzz/run.sh 600 runs each target for ten minutes.
RINGSEC_WERROR=ON FUZZ_JOBS=4 bash fuzz/run.sh 3
