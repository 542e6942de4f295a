#!/usr/bin/env bash
# Builds RINGSEC and screens one call on the bundled demo installation, in
# LOCAL mode at this console: press ENTER during the countdown to be let on.
# The demo installation is copied to a scratch folder first, and a fresh
# caller-ID report with today's date is appended to its phone log, as the
# capture program would for a new call.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
bash scripts/install-deps.sh
# New build directories use Ninja; one that exists keeps its generator.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target ringsec

run=$(mktemp -d /tmp/ringsec-demo-XXXXXX)
cp -r demo/. "$run"/
printf 'TIME: %s\xffCALLER NAME: DEMO CALLER\xffCALLER NUMBER: 5550123\r\n' \
  "$(date +'%m-%d %H:%M')" >>"$run/PHONE.LOG"

cd "$run"
# RINGSEC sets the clock from the report; the demo keeps this machine's.
guard=()
if [ "$(id -u)" = 0 ]; then guard=(setpriv --bounding-set=-sys_time --); fi
set +e
"${guard[@]}" "$repo/build/ringsec"
code=$?
set -e
printf '\n\nringsec ended with exit code %s (0: the BBS would start now).\n' "$code"
printf 'BBS log:   %s\n' "$(tail -c 120 BBS.LOG | tr -d '\r' | tail -n 1)"
printf 'Phone log: %s\n' "$(tail -n 1 PHONE.LOG | tr -d '\r' | iconv -f CP437 -t UTF-8 2>/dev/null || tail -n 1 PHONE.LOG)"
printf 'The run is kept in %s\n' "$run"
