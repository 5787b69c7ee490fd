#!/usr/bin/env bash
# The demo: builds what it needs, starts a virtual 2x20 customer display and
# drives it through the display driver module with a short point-of-sale
# scene, showing the display after each step. Ends by itself and leaves
# nothing running.
#
#   tools/demo.sh [--port NAME] [--bridge | --fleet] [BUILD_DIR]   (default: build-demo, CMake preset "demo")
#
# With --fleet, a small fleet plays instead: a broker, three lanes on virtual
# displays, a group screen and head office's page (tools/demo-fleet.sh).
#
# With --bridge, the scene plays through xel-bridge instead: it starts on the
# virtual display's link, its page's address is printed (open it in a
# browser to watch the display there too), and the scene is sent as HTTP
# requests with curl, as a point of sale in a browser sends them.
#
# With --port, the scene plays on that port instead of a virtual display: a
# real display (/dev/ttyUSB0, COM1) or one across the network
# (rfc2217://HOST:PORT, socket://HOST:PORT).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
port=
bridge=
while [ $# -gt 0 ]; do
  case "$1" in
    --port)
      port=${2:?--port needs a port name}
      shift 2
      ;;
    --bridge)
      bridge=1
      shift
      ;;
    --fleet)
      shift
      exec "$root/tools/demo-fleet.sh" "$@"
      ;;
    *) break ;;
  esac
done
if [ -n "$bridge" ] && ! command -v curl >/dev/null; then
  echo "--bridge needs curl" >&2
  exit 1
fi
build=${1:-$root/build-demo}
# The preset needs Ninja; without it, or for another folder, a plain build.
preset=()
[ $# -eq 0 ] && command -v ninja >/dev/null && preset=(--preset demo)

if [ -t 1 ]; then
  say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
else
  say() { printf '\n== %s\n' "$*"; }
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  say "Configuring $build"
  if [ ${#preset[@]} -gt 0 ]; then
    (cd "$root" && cmake "${preset[@]}" >/dev/null)
  else
    cmake -S "$root" -B "$build" -DXEL_BUILD_TESTS=OFF >/dev/null
  fi
fi
say "Building the module, the display library and the tools (the first time takes a minute)"
if ! cmake --build "$build" -j"$(nproc)" --target xel-host xel-vdisplay xel-bridge Pkg_Xel01500 BemaCD32 \
    >"$build/demo-build.log" 2>&1; then
  tail -n 30 "$build/demo-build.log"
  echo "The build failed; the whole log is in $build/demo-build.log" >&2
  exit 1
fi
bin=$build/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/xel-demo-XXXXXX")
display_pid=
bridge_pid=
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$bridge_pid" ]; then
    kill -TERM "$bridge_pid" 2>/dev/null || true
    wait "$bridge_pid" 2>/dev/null || true
  fi
  if [ -n "$display_pid" ]; then
    kill -TERM "$display_pid" 2>/dev/null || true
    wait "$display_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

if [ -n "$port" ]; then
  say "Playing the scene on $port"
  device=$port
else
  say "Starting the virtual display (its device comes first, then a snapshot after each change)"
  # It ends by itself after a minute at the latest, whatever happens to us.
  "$bin/xel-vdisplay" --plain --quiet 100 --link "$work/display" --dump-on-exit --seconds 60 &
  display_pid=$!
  for _ in $(seq 100); do
    [ -L "$work/display" ] && break
    sleep 0.05
  done
  device=$(readlink "$work/display") || { echo "the virtual display did not start" >&2; exit 1; }
fi

# The scene through the bridge: screens as JSON over HTTP, in UTF-8.
play_through_bridge() {
  local target=${port:-$work/display}
  "$bin/xel-bridge" --port "$target" --listen 127.0.0.1:0 >"$work/bridge.out" 2>&1 &
  bridge_pid=$!
  for _ in $(seq 200); do
    grep -q listening "$work/bridge.out" 2>/dev/null && break
    sleep 0.05
  done
  url=$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$work/bridge.out")
  [ -n "$url" ] || { cat "$work/bridge.out" >&2; echo "the bridge did not start" >&2; exit 1; }
  say "xel-bridge drives the display: open $url in a browser to watch it there"
  if [ -t 0 ]; then
    read -r -p "Press Enter to play the scene... " _
  fi
  step() {
    printf '\n== %s\n' "$1"
    curl -sS -H 'Content-Type: application/json' -d "$3" "$url$2"
    echo
    sleep "$4"
  }
  step "Welcome" api/show '{"rows":[{"text":"Bem-vindo!","center":true},{"text":"Caixa 3","center":true}]}' 1
  step "An item as the OCA point of sale sends it" hw_proxy/send_text_customer_display \
    '{"jsonrpc":"2.0","method":"call","params":{"text_to_display":"[\"Pão de açúcar   4,50\",\"Total     R$ 4,50\"]"}}' 1
  step "Many updates at once: the display shows the latest" api/show '{"rows":["Promoção","Item 1"]}' 0
  for i in 2 3 4 5 6 7 8 9; do
    curl -sS -o /dev/null -d "{\"rows\":[\"Promoção\",\"Item $i\"]}" "${url}api/show"
  done
  sleep 1
  step "Thanks, blinking twice" api/show '{"rows":[{"text":"Obrigado!","center":true},{"text":"Volte sempre","center":true}],"blink":2}' 2.5
  step "The status" hw_proxy/status_json '{"jsonrpc":"2.0","id":1}' 0
  step "Clear" api/clear '{}' 0.5
}

if [ -n "$bridge" ]; then
  play_through_bridge
else
# The scene, run by the host command line one step after the other. Texts are
# typed in UTF-8; xel-host hands them to the module in Windows-1252.
"$bin/xel-host" -f - <<EOF
echo ""
echo "== A port that does not exist: the operator is told why (standard error)"
start /dev/ttyXEL-missing
sleep 300
echo ""
echo "== The display's port"
start $device
sleep 600
echo ""
echo "== Welcome"
center "Bem-vindo!" 1
center "Caixa 3" 2
sleep 900
echo ""
echo "== An item with its price, and the total centered"
call FixaPreco "Pão de açúcar" "4,50" 1
center "Total R\$ 4,50" 2
sleep 900
echo ""
echo "== Thanks, blinking twice (the call returns at once)"
blink "Obrigado!" 2
sleep 2300
echo ""
echo "== Clear and stop"
clear
sleep 400
stop
sleep 300
echo ""
echo "== The direct path: straight to the port at 9600 8N1, accents folded"
port $device
char "Até logo, amigão!"
sleep 600
EOF
fi

if [ -n "$display_pid" ]; then
  say "The display at the end"
  kill -TERM "$display_pid"
  wait "$display_pid" || true
  display_pid=
fi
say "Done"
