#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz) and runs each of them
# for a while.
#
#   scripts/fuzz.sh [SECONDS]     (default 60 per target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if ! command -v clang++ >/dev/null; then
  echo "fuzzing skipped: clang++ is not installed (scripts/install-deps.sh as root installs it)"
  exit 0
fi
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXEL_BUILD_FUZZERS=ON \
  -DXEL_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"${XEL_JOBS:-$(nproc)}" --target fuzz_screen_model
for target in build-fuzz/bin/fuzz_*; do
  echo "fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -max_len=512 -print_final_stats=1 2>&1 | tail -n 3
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "$(basename "$target") found a failing input" >&2; exit 1; }
done
