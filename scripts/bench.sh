#!/usr/bin/env bash
# Builds the benchmarks (CMake preset "bench", in build-bench) and runs them.
# Each benchmark reports a counter "ratio" that compares the module's cost with
# a reference measured in the same run, so that the figures do not depend on
# the machine's speed:
#
#   bench_module_overhead  DisplayEnviaTexto through the package / the display
#                          library's entry point called directly (target <= 1.10)
#   bench_direct_path      DisplayChar's host time per byte / a byte's time on a
#                          9600 baud line, 1.042 ms (target < 0.01)
#   bench_start_stop       StartDisplay again, and a start/stop cycle / opening
#                          and closing the port alone
#   bench_scene_bytes      bytes of a sale through our display library / a
#                          driver that redraws both lines on every update
#                          (target <= 0.5)
#   bench_screen_model     bytes a second the screen model takes, and each
#                          family's decoder a sale / the line's 960 bytes a
#                          second (target >= 10,000)
#   bench_replug           a call on a display that has gone, and the time from
#                          a display's return to its full screen on the line /
#                          one 20-byte line on the wire, 20.8 ms (targets
#                          < 0.001 and < 0.5)
#   bench_network_port     a network port's open while its display is away and
#                          its close after one line / one 20-byte line
#   bench_bridge           the bridge's request to the first byte on the line /
#                          the module's call alone, and a burst of 1,000 updates
#                          (time from the last answer to the last screen on the
#                          line, memory before and after)
#   bench_bridge_crowd     a plain request's time with 1,100 WebSockets or
#                          2,000 idle HTTP connections held under a 1024-
#                          descriptor limit / the goal, 1 s (target < 1); the
#                          bridge's processor at rest / the virtual display's
#   bench_fleet            a group screen from head office's publish to the
#                          bytes on twenty real lanes' lines, and on two
#                          hundred lanes simulated in one process / the goal,
#                          100 ms at the 99th percentile (target < 1); memory
#                          of a lane and of the broker, a lane's idle CPU
#
#   scripts/bench.sh                 all of them, median of 5 repetitions
#   scripts/bench.sh --benchmark_filter=Scene    extra arguments go to every program
#   XEL_BENCH_REPETITIONS=1 scripts/bench.sh     one quick pass
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${XEL_BENCH_REPETITIONS:-5}
cmake --preset bench >/dev/null
cmake --build --preset bench -j"${XEL_JOBS:-$(nproc)}"
for program in bench_module_overhead bench_direct_path bench_start_stop bench_scene_bytes \
               bench_screen_model bench_replug bench_network_port bench_bridge bench_bridge_crowd \
               bench_fleet; do
  # The fleet's benchmark exists where the build has the fleet.
  [ -x "build-bench/bin/$program" ] || continue
  printf '\n==== %s\n' "$program"
  args=(--benchmark_counters_tabular=true)
  if [ "$repetitions" -gt 1 ]; then
    args+=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true)
  fi
  # Only the medians: the mean, deviation and variation lines add little here.
  "build-bench/bin/$program" "${args[@]}" "$@" | grep -v -E '_(mean|stddev|cv) '
done
