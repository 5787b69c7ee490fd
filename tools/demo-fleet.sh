#!/usr/bin/env bash
# The fleet demo (tools/demo.sh --fleet): a mosquitto of its own (TLS from a
# CA made here, passwords, the fleet's ACL from docs/fleet.md), three lanes
# (xel-bridge on virtual displays) of one shop, head office's page
# (xel-office), and a short scene: a sale on one lane, a group screen that the
# idle lanes show, a command answered with its correlation, a display that
# goes away. The pages' addresses are printed (and opened where a desktop
# can). Ends by itself and leaves nothing running.
#
#   tools/demo-fleet.sh [BUILD_DIR]   (default: build-demo)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-demo}
for tool in mosquitto mosquitto_passwd mosquitto_pub mosquitto_sub openssl curl; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin
  command -v "$tool" >/dev/null || {
    echo "--fleet needs $tool (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
if [ -t 1 ]; then
  say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
else
  say() { printf '\n== %s\n' "$*"; }
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  say "Configuring $build"
  if [ $# -eq 0 ] && command -v ninja >/dev/null; then
    (cd "$root" && cmake --preset demo >/dev/null)
  else
    cmake -S "$root" -B "$build" -DXEL_BUILD_TESTS=OFF >/dev/null
  fi
fi
say "Building the bridge, head office's tool and the virtual display"
if ! cmake --build "$build" -j"$(nproc)" --target xel-bridge xel-office xel-vdisplay Pkg_Xel01500 \
    BemaCD32 >"$build/demo-build.log" 2>&1; then
  tail -n 30 "$build/demo-build.log"
  echo "The build failed; the whole log is in $build/demo-build.log" >&2
  exit 1
fi
[ -x "$build/bin/xel-office" ] || {
  echo "this build has no fleet (libmosquitto-dev or prometheus-cpp-dev missing)" >&2
  exit 1
}
bin=$build/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/xel-fleet-XXXXXX")
pids=()
cleanup() {
  trap - EXIT INT TERM
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

# Waits for a line matching pattern in file; prints the address it names.
address_in() {
  for _ in $(seq 200); do
    grep -q "$2" "$1" 2>/dev/null && break
    sleep 0.05
  done
  sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$1"
}

say "A broker: mosquitto with TLS from a CA of this demo, passwords and the fleet's ACL"
(
  cd "$work"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
    -out ca.crt -subj /CN=xel-demo-ca -days 1
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key \
    -out server.csr -subj /CN=localhost
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >san.ext
  openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt \
    -days 1 -extfile san.ext
) >/dev/null 2>&1
: >"$work/passwd"
for user in office caixa-1 caixa-2 caixa-3; do
  mosquitto_passwd -b "$work/passwd" "$user" "demo-$user" 2>/dev/null
  echo "demo-$user" >"$work/$user.pw"
done
# The ACL as docs/fleet.md gives it.
sed -n '/^### The ACL file/,/^### /p' "$root/docs/fleet.md" | sed -n '/^```$/,/^```$/p' |
  sed '1d;$d' >"$work/fleet.acl"
port=$((20000 + RANDOM % 20000))
cat >"$work/mosquitto.conf" <<EOF
per_listener_settings false
allow_anonymous false
password_file $work/passwd
acl_file $work/fleet.acl
listener $port 127.0.0.1
cafile $work/ca.crt
certfile $work/server.crt
keyfile $work/server.key
EOF
# Started as root, mosquitto reads its files as the user mosquitto.
chmod 0755 "$work"
chmod 0644 "$work"/*
mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
pids+=($!)
broker=mqtts://localhost:$port
B=(-h localhost -p "$port" --cafile "$work/ca.crt" -u office -P demo-office -V 5)
ready=
for _ in $(seq 100); do
  grep -q " running" "$work/mosquitto.log" && ready=1 && break
  sleep 0.1
done
[ -n "$ready" ] || { cat "$work/mosquitto.log" >&2; echo "mosquitto did not start" >&2; exit 1; }
echo "$broker (mosquitto_sub ${B[*]} -t 'xel/v1/#' -v)"

say "Three lanes of loja-centro: xel-bridge on virtual displays, idle after 5 s"
declare -A url
for lane in caixa-1 caixa-2 caixa-3; do
  "$bin/xel-vdisplay" --plain --quiet 100 --link "$work/$lane.display" --seconds 120 \
    >"$work/$lane.vdisplay.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -L "$work/$lane.display" ] && break
    sleep 0.05
  done
  "$bin/xel-bridge" --port "$work/$lane.display" --listen 127.0.0.1:0 --mqtt "$broker" \
    --lane "$lane" --group loja-centro --mqtt-password-file "$work/$lane.pw" \
    --mqtt-ca "$work/ca.crt" --idle-after 5 --state-dir "$work/state" >"$work/$lane.out" 2>&1 &
  pids+=($!)
  url[$lane]=$(address_in "$work/$lane.out" listening)
  echo "$lane: ${url[$lane]}"
done
"$bin/xel-office" --mqtt "$broker" --mqtt-password-file "$work/office.pw" \
  --mqtt-ca "$work/ca.crt" --listen 127.0.0.1:0 >"$work/office.out" 2>&1 &
pids+=($!)
office=$(address_in "$work/office.out" listening)
say "Head office's page: $office"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && command -v xdg-open >/dev/null; then
  for page in "$office" "${url[caixa-1]}" "${url[caixa-2]}" "${url[caixa-3]}"; do
    xdg-open "$page" >/dev/null 2>&1 || true
  done
fi
if [ -t 0 ]; then
  read -r -p "Open the pages, then press Enter to play the scene... " _
fi

mosquitto_sub "${B[@]}" -t 'xel/v1/lane/+/event' -t 'xel/v1/lane/+/reply/#' -F '   broker: %t %p' &
pids+=($!)
show() { curl -sS -o /dev/null -d "$2" "${url[$1]}api/show"; }
say "caixa-1 sells: its point of sale shows the item and the total"
show caixa-1 '{"rows":["Pão de açúcar   4,50","Total     R$ 4,50"]}'
sleep 1
say "Head office puts a promotion on every lane of loja-centro (retained)"
mosquitto_pub "${B[@]}" -r -q 1 -t xel/v1/group/loja-centro/screen \
  -m '{"rows":[{"text":"Promoção","center":true},{"text":"pão de queijo 3,90","center":true}]}'
echo "   the lanes whose point of sale has been silent 5 s show it"
sleep 6
say "A command to caixa-2, answered with its correlation"
mosquitto_pub "${B[@]}" -q 1 -t xel/v1/lane/caixa-2/cmd/show \
  -m '{"rows":["Caixa fechado","use o caixa 1"]}' \
  -D publish response-topic xel/v1/lane/caixa-2/reply/office \
  -D publish correlation-data demo-1 -D publish message-expiry-interval 60
sleep 2
say "caixa-3's display is unplugged: head office's page shows it away"
kill -KILL "${pids[5]}" 2>/dev/null || true
for _ in 1 2 3; do
  show caixa-3 '{"rows":["Ainda aí?"]}'
  sleep 0.5
done
sleep 2
say "What head office's tool knows now"
curl -sS "${office}api/lanes" | head -c 1500
echo
if [ -t 0 ]; then
  read -r -p "Press Enter to end the demo... " _
fi
say "Done"
