#!/bin/sh
# Runs a 32-bit Windows program (64-bit ones too) under wine, headless and
# quiet, with the 32-bit wine sysroot made by scripts/wine32-sysroot.sh, in a wine
# prefix of the build tree it belongs to (<build dir>/wineprefix, made on
# first use). Same interface as cmake/wine-run.sh; CMake uses it as the 32-bit
# cross build's emulator (cmake/mingw-w64-i686.cmake):
#   wine32-run.sh PROGRAM.exe [ARGUMENTS...]
# WINEPREFIX, when set, names the prefix instead; WINE32_SYSROOT, the sysroot
# (default: <build dir>/wine32-sysroot).
#
# The prefix is a 64-bit one: wine's services run natively as 64-bit wine,
# and only the 32-bit programs run under qemu-i386 (wine64 hands them to the
# sysroot's 32-bit loader). It must be made with WINEDLLPATH naming the
# sysroot's 32-bit wine, so that its syswow64 folder gets the 32-bit DLLs.
set -eu

program=${1:?usage: wine32-run.sh PROGRAM.exe [ARGUMENTS...]}

# The build tree: the nearest folder above the program with a CMakeCache.txt.
build_dir() {
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "wine32-run.sh: $program is in no build tree; set WINEPREFIX and WINE32_SYSROOT" >&2
    exit 2
  fi
  echo "$dir"
}
if [ -z "${WINEPREFIX:-}" ]; then WINEPREFIX=$(build_dir)/wineprefix; fi
if [ -z "${WINE32_SYSROOT:-}" ]; then WINE32_SYSROOT=$(build_dir)/wine32-sysroot; fi
if [ ! -f "$WINE32_SYSROOT/.wine32-sysroot-stamp" ]; then
  echo "wine32-run.sh: no 32-bit wine sysroot at $WINE32_SYSROOT; make it with: scripts/wine32-sysroot.sh $WINE32_SYSROOT" >&2
  exit 2
fi

export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLPATH="$WINE32_SYSROOT/usr/lib/i386-linux-gnu/wine"
# No window ever opens: wine must not look for an X or Wayland display.
unset DISPLAY WAYLAND_DISPLAY
# The sysroot's copy of wine64 (not the machine's): it runs 64-bit programs
# itself and hands 32-bit ones to the loader beside it, under qemu-i386.
wine=$WINE32_SYSROOT/usr/lib/wine/wine64
wineserver=$WINE32_SYSROOT/usr/lib/wine/wineserver

# The machine type in a PE file's header (014c: 32-bit x86, 8664: x86-64),
# or nothing when PROGRAM is no PE file (e.g. a builtin such as "cmd").
pe_machine() {
  [ -f "$1" ] && [ "$(head -c2 "$1")" = MZ ] || return 0
  offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] || return 0
  od -An -tx2 -j$((offset + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}

# Tests run in parallel: the first to come makes the prefix and starts the
# wine session while the others wait for it.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.wine32-ready" ]; then
    # A prefix made by the machine's plain 64-bit wine has no 32-bit DLLs in
    # its syswow64 folder, and updating it does not add them: every 32-bit
    # program would fail ("could not load kernel32.dll").
    if [ -f "$WINEPREFIX/system.reg" ] && [ ! -e "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
      echo "wine32-run.sh: $WINEPREFIX was made without 32-bit support; remove it to have it made anew" >&2
      exit 2
    fi
    # Mono and Gecko are of no use to the tests; without this, making the
    # prefix offers to download them.
    WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&-
    "$wineserver" -w 9>&-
    if [ ! -e "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
      echo "wine32-run.sh: making $WINEPREFIX gave it no 32-bit DLLs" >&2
      exit 2
    fi
    touch "$WINEPREFIX/.wine32-ready"
  fi
  # One wine session serves a whole test run: the server stays up for a while
  # after the last program ends (it refuses to start twice). The session's
  # background services start with its first program and keep that
  # program's output open as long as they live, which makes whoever reads it
  # (ctest, a pipe) wait for the session to end; so a new session is booted
  # here, with no output to hold (nor the lock). The server started here
  # keeps /dev/null as its output, which matters for COM port tests: a
  # server with no terminal takes the first pseudo-terminal a program opens
  # as a COM port as its controlling terminal, and when the Linux side
  # closes it, the hang-up makes the server dump all its objects
  # (megabytes) to its standard error.
  if "$wineserver" -p15 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"

# A 32-bit program goes straight to the 32-bit loader (under qemu-i386);
# wine64 would get there too, but through start.exe, one more process
# (~0.1 s more each time).
if [ "$(pe_machine "$program")" = 014c ]; then
  exec "$WINE32_SYSROOT/usr/lib/wine/wine" "$@"
fi
exec "$wine" "$@"
