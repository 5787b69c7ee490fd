#!/usr/bin/env bash
# Builds and runs every test: the layering and formatting checks, the Linux
# build, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# a short fuzzing run, and the Windows builds (64-bit under wine, 32-bit under
# 32-bit wine in user-mode emulation) when the cross compilers and wine are
# there. Each build is a CMake preset (CMakePresets.json).
#
#   scripts/test.sh          everything
#   XEL_SKIP_WINDOWS=1 ...   without the Windows builds
#   XEL_SKIP_DEPS=1 ...      without installing what is missing first
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${XEL_JOBS:-$(nproc)}

[ -n "${XEL_SKIP_DEPS:-}" ] || scripts/install-deps.sh

step() { printf '\n==== %s\n' "$*"; }

# Every ctest summary goes here too, for the totals at the end.
results=$(mktemp)
trap 'rm -f "$results"' EXIT
record() { tee -a "$results"; }

step "Layers and formatting"
scripts/check-layers.sh
if command -v clang-format >/dev/null; then
  git ls-files -co --exclude-standard -- '*.h' '*.cpp' '*.c' | xargs clang-format --dry-run -Werror
  echo "clang-format: every source is formatted as .clang-format says"
else
  echo "formatting check skipped: clang-format is not installed"
fi

step "Linux build and tests"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
scripts/check-layers.sh build
ctest --preset default -j"$jobs" | record

step "Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs" | record

step "The threaded code under ThreadSanitizer"
# The display library's threads (calls, effect worker, watcher), the bridge's
# server and the network ports: the three test programs that run them. The
# preset builds those programs only (and what they load).
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
ctest --preset tsan -j"$jobs" | record

step "Short fuzzing runs"
scripts/fuzz.sh 20

if [ -z "${XEL_SKIP_WINDOWS:-}" ]; then
  if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    scripts/windows.sh | record
  else
    echo "Windows builds skipped: mingw-w64 or wine is not installed (scripts/install-deps.sh as root installs them)"
  fi
fi

# ctest prints "N% tests passed, F tests failed out of T" for each suite.
read -r total failed < <(awk '/tests failed out of/ { t += $NF; f += $4 } END { print t+0, f+0 }' "$results")
echo
echo "$((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
