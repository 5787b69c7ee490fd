#!/bin/sh
# Runs a Windows program under wine, headless and quiet, in a wine prefix of
# the build tree it belongs to (<build dir>/wineprefix, made on first use).
# CMake uses it as the cross build's emulator, so tests and test discovery
# run .exe files through it:
#   wine-run.sh PROGRAM.exe [ARGUMENTS...]
# WINEPREFIX, when set, names the prefix instead; WINE and WINESERVER, the
# wine and wineserver to run.
set -eu

program=${1:?usage: wine-run.sh PROGRAM.exe [ARGUMENTS...]}

if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "wine-run.sh: $program is in no build tree; set WINEPREFIX" >&2
    exit 2
  fi
  WINEPREFIX=$dir/wineprefix
fi
export WINEPREFIX
export WINEDEBUG=-all
# No window ever opens: wine must not look for an X or Wayland display.
unset DISPLAY WAYLAND_DISPLAY
wine=${WINE:-wine}
wineserver=${WINESERVER:-wineserver}

# Tests run in parallel: the first to come makes the prefix and starts the
# wine session while the others wait for it.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.xel-ready" ]; then
    # Mono and Gecko are of no use to the tests; without this, making the
    # prefix offers to download them.
    WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&-
    "$wineserver" -w 9>&-
    touch "$WINEPREFIX/.xel-ready"
  fi
  # One wine session serves a whole test run: the server stays up for a while
  # after the last program ends (it refuses to start twice). The session's
  # background services start with its first program and keep that
  # program's output open as long as they live, which makes whoever reads it
  # (ctest) wait for the session to end; so a new session is booted here,
  # with no output to hold (nor the lock).
  if "$wineserver" -p15 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"

exec "$wine" "$@"
