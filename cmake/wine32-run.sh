#!/bin/sh
# Runs a 32-bit Windows program under 32-bit wine in user-mode emulation: the
# wine of the sysroot that scripts/wine32-sysroot.sh makes, through
# cmake/wine-run.sh (headless, quiet, one session per test run). CMake uses it
# as the 32-bit cross build's emulator (cmake/mingw-w64-i686.cmake):
#   wine32-run.sh PROGRAM.exe [ARGUMENTS...]
# The sysroot is <build dir>/wine32-sysroot, or WINE32_SYSROOT; the prefix,
# as for wine-run.sh, <build dir>/wineprefix, or WINEPREFIX.
#
# The prefix is a 64-bit one: wine's services run natively as 64-bit wine,
# and wine64 hands each 32-bit program to the sysroot's 32-bit loader, which
# runs under qemu-i386. WINEDLLPATH names the sysroot's 32-bit DLLs, so that
# making the prefix fills its syswow64 folder.
set -eu

program=${1:?usage: wine32-run.sh PROGRAM.exe [ARGUMENTS...]}

if [ -z "${WINE32_SYSROOT:-}" ]; then
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  WINE32_SYSROOT=$dir/wine32-sysroot
fi
if [ ! -f "$WINE32_SYSROOT/.wine32-sysroot-stamp" ]; then
  echo "wine32-run.sh: no 32-bit wine at $WINE32_SYSROOT; make it with scripts/wine32-sysroot.sh $WINE32_SYSROOT" >&2
  exit 2
fi

export WINE=$WINE32_SYSROOT/usr/lib/wine/wine64
export WINESERVER=$WINE32_SYSROOT/usr/lib/wine/wineserver
export WINEDLLPATH=$WINE32_SYSROOT/usr/lib/i386-linux-gnu/wine
exec "$(dirname "$0")/wine-run.sh" "$@"
