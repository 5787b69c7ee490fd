#!/usr/bin/env bash
# Builds and runs every test: the Linux build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, a short fuzzing run, and the
# Windows build under wine when the cross compilers and wine are there.
#
#   scripts/test.sh          everything
#   XEL_SKIP_WINDOWS=1 ...   without the Windows build
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${XEL_JOBS:-$(nproc)}

scripts/install-deps.sh

step() { printf '\n==== %s\n' "$*"; }

# Every ctest summary goes here too, for the totals at the end.
results=$(mktemp)
trap 'rm -f "$results"' EXIT
record() { tee -a "$results"; }

step "Linux build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure | record

step "Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXEL_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure | record

if [ -x scripts/fuzz.sh ]; then
  step "Short fuzzing runs"
  scripts/fuzz.sh 20
fi

if [ -z "${XEL_SKIP_WINDOWS:-}" ] && [ -x scripts/windows.sh ]; then
  if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    step "Windows build, tests under wine"
    scripts/windows.sh | record
  else
    echo "Windows build skipped: mingw-w64 or wine is not installed (scripts/install-deps.sh as root installs them)"
  fi
fi
# ctest prints "N% tests passed, F tests failed out of T" for each suite.
read -r total failed < <(awk '/tests failed out of/ { t += $NF; f += $4 } END { print t+0, f+0 }' "$results")
echo
echo "$((total - failed)) passed, $failed failed"
