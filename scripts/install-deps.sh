#!/usr/bin/env bash
# Installs what building and testing RINGSEC needs, on Debian, only where it
# is missing. Sourced by the demo and test scripts.
set -euo pipefail
needed=(g++ cmake ninja-build libgtest-dev python3 tmux util-linux clang)
# The packaging check: dpkg-shlibdeps and file for cpack's Depends line, man
# for the manual pages, lintian for the package, systemd-analyze for the
# example's unit.
needed+=(dpkg-dev file man-db lintian systemd)
# The end-to-end tests of the guide: the answering program, a telnet server
# and client, and socat to play inetd on loopback.
needed+=(mgetty inetutils-telnetd inetutils-telnet socat)
# The end-to-end test of the machine's clock fakes clock_settime with strace.
needed+=(strace)
# The rotation of the logs is tried with Debian's logrotate.
needed+=(logrotate)
missing=()
for pkg in "${needed[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
# The fuzzers' sanitizer runtime: clang 14's by name where this release has
# it, else the one that goes with the default clang.
runtime=
if ! dpkg -s libclang-rt-14-dev >/dev/null 2>&1 && ! dpkg -s libclang-rt-dev >/dev/null 2>&1; then
  runtime=libclang-rt-14-dev
fi
if ((${#missing[@]})) || [ -n "$runtime" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if [ -n "$runtime" ] && ! apt-cache show "$runtime" >/dev/null 2>&1; then
    runtime=libclang-rt-dev
  fi
  [ -z "$runtime" ] || missing+=("$runtime")
  echo "installing: ${missing[*]}"
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
