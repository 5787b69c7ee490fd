#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz, with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each of them for SECONDS:
#
#   fuzz_screen_model     any byte stream, in any split, leaves the screen model
#                         sound and the same
#   fuzz_text_operations  the stand-in display library's text operations on a
#                         pseudo-terminal: the text comes out on the screen model
#                         where it belongs, mapped or folded
#   fuzz_bridge_requests  any bytes read as an HTTP request by the browser
#                         bridge: an answer of a known status, a JSON reason
#                         with every refusal, never a crash
#
#   scripts/fuzz.sh SECONDS               every target, SECONDS each (CI: 20)
#   scripts/fuzz.sh SECONDS TARGET...     only those targets
#
# What each run finds worth keeping stays in build-fuzz/corpus/TARGET, so that
# later runs go on from there; an input that fails is written to
# build-fuzz/artifacts/ and the script fails. Longer runs by hand, e.g. an
# hour on both cores:
#   scripts/fuzz.sh 3600
#   build-fuzz/bin/fuzz_text_operations -jobs=2 -workers=2 -max_total_time=3600 \
#       build-fuzz/corpus/fuzz_text_operations
# and to replay a failing input: build-fuzz/bin/TARGET build-fuzz/artifacts/FILE
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_screen_model fuzz_text_operations fuzz_bridge_requests)
if ! command -v clang++ >/dev/null; then
  echo "fuzzing skipped: clang++ is not installed (scripts/install-deps.sh as root installs it)"
  exit 0
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${XEL_JOBS:-$(nproc)}" --target "${targets[@]}"

# Longest input worth trying: a few screenfuls of commands for the screen
# model; a header and two rows of text for the text operations.
max_len() {
  case "$1" in
    fuzz_text_operations) echo 128 ;;
    fuzz_bridge_requests) echo 1024 ;;
    *) echo 512 ;;
  esac
}

mkdir -p build-fuzz/artifacts
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "fuzzing $target for ${seconds}s"
  status=0
  "build-fuzz/bin/$target" "$corpus" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
    -artifact_prefix="build-fuzz/artifacts/$target-" -print_final_stats=1 \
    >"build-fuzz/$target.log" 2>&1 || status=$?
  grep -a -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' \
    "build-fuzz/$target.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 30 "build-fuzz/$target.log" >&2
    echo "$target found a failing input (build-fuzz/artifacts/, log in build-fuzz/$target.log)" >&2
    exit 1
  fi
done
