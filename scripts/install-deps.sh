#!/usr/bin/env bash
# Installs what building and testing RINGSEC needs, on Debian, only where it
# is missing. Sourced by the demo and test scripts.
set -euo pipefail
needed=(g++ cmake ninja-build libgtest-dev python3 tmux util-linux clang libclang-rt-14-dev
  mgetty inetutils-telnetd inetutils-telnet socat)
missing=()
for pkg in "${needed[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
