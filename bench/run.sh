#!/usr/bin/env bash
# The benchmark report: every figure with the baseline it is measured
# against in the same run. Builds an optimised tree in build-bench.
#   start to banner (the probe's wait excluded) vs starting /bin/true
#   peak resident memory of a call vs /bin/true
#   reading the report from a 1 GB phone log vs a 1 KB one
#   one pass over full-size caller records vs cat of the same files, each
#   reader vs cat of its own file, and the whole ringsec-try process (a dry
#   run of a call, --check) vs cat of the same files
#   the whole ringsec-capture --refuse=locked process on a lockout list of
#   100,000 lines vs /bin/true and cat of the files it reads
#   ringsec-log --tally of a BBS log of 1,000,000 records vs wc -l of it,
#   and its list of every call vs cat of both logs
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# New build directories use Ninja; one that exists keeps its generator.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target ringsec ringsec-capture ringsec-log report_tail_bench \
  records_bench peak_rss >/dev/null

echo "== start-up and memory"
python3 bench/startup_bench.py build-bench/ringsec 5
echo
echo "== the report at the end of the phone log"
scratch=$(mktemp -d /tmp/ringsec-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
build-bench/bench/report_tail_bench "$scratch" 20000
echo
echo "== the caller records of a full-size installation"
bash bench/records_bench.sh build-bench 11
echo
echo "== the decision before the phone is answered (ringsec-capture --refuse)"
python3 bench/refuse_bench.py build-bench/ringsec-capture 21
echo
echo "== the sysop's view of a million calls (ringsec-log)"
python3 bench/calllog_bench.py build-bench/ringsec-log 21
