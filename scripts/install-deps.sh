#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for the full build and test run:
# ffmpeg (ffprobe checks the animation), clang's sanitizer and fuzzer runtime,
# the mingw-w64 cross compilers with wine for the Windows build, and what the
# kit's tests use (pkg-config, dpkg-dev's dpkg-shlibdeps and file for the
# Debian package, python3 for the Python example), ser2net, the serial server
# the network port tests put in front of the virtual display, CLI11 for the
# tools' options, Boost (Beast) and nlohmann-json for the browser bridge, and
# Chromium, the browser its tests drive, and utf8proc, with which it composes
# text to Unicode's NFC; for the bridge's fleet lane,
# libmosquitto and prometheus-cpp, and mosquitto, its clients, promtool and
# openssl for its tests; lcd4linux and Node.js (npm with it), independent speakers
# of two display families that the tests run against the virtual display (npm
# fetches its peer, escpos-screen, under the build tree when the test first
# runs).
#
#   scripts/install-deps.sh          everything
#   scripts/install-deps.sh --demo   only what the demo builds with
#
# Does nothing when not root or without apt-get.
set -euo pipefail
demo_packages=(cmake ninja-build g++ libcli11-dev libboost-dev nlohmann-json3-dev libutf8proc-dev)
packages=("${demo_packages[@]}" clang libclang-rt-14-dev libgtest-dev libgmock-dev googletest
          libbenchmark-dev ffmpeg mingw-w64 wine wine64 psmisc pkg-config dpkg-dev file python3
          ser2net chromium libmosquitto-dev prometheus-cpp-dev mosquitto mosquitto-clients
          prometheus openssl lcd4linux nodejs)
[ "${1:-}" = --demo ] && packages=("${demo_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "install-deps: not root or no apt-get; missing: ${missing[*]}" >&2
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
