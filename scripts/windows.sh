#!/usr/bin/env bash
# The Windows build, with Debian's mingw-w64 cross compilers and wine:
#  - build-native-tools: what the cross builds run on this machine
#    (make_showavi draws the animation; wine_com_port_test is the Linux side
#    of the COM port tests);
#  - build-win64: 64-bit Windows, built and tested under wine (64-bit);
#  - build-win32: 32-bit Windows, the build that loads the display vendor's
#    32-bit library; built and checked, not run (that needs a 32-bit wine);
#  - the exports of both Pkg_Xel01500.dll, the 32-bit stand-in BemaCD32.dll's
#    plain stdcall exports, and the 32-bit resources.
# Needs: cmake, ninja, g++, libgtest-dev, googletest, mingw-w64, wine, wine64.
#
#   scripts/windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${XEL_JOBS:-$(nproc)}
native=$root/build-native-tools
win64=$root/build-win64
win32=$root/build-win32

step() { printf '\n==== %s\n' "$*"; }
fail() {
  echo "windows.sh: $*" >&2
  exit 1
}

# The tests leave a wine session running for a few seconds; end it with the
# script, whatever happens.
trap 'WINEPREFIX=$win64/wineprefix wineserver -k 2>/dev/null || true' EXIT

step "Native tools for the cross builds"
cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$native" -j"$jobs" --target make_showavi wine_com_port_test

step "64-bit Windows build"
cmake -S . -B "$win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DXEL_NATIVE_MAKE_SHOWAVI="$native/bin/make_showavi" \
  -DXEL_NATIVE_WINE_COM_PORT_TEST="$native/bin/wine_com_port_test" >/dev/null
cmake --build "$win64" -j"$jobs"

step "64-bit Windows tests under wine"
ctest --test-dir "$win64" -j"$jobs" --output-on-failure

step "32-bit Windows build"
cmake -S . -B "$win32" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
  -DXEL_NATIVE_MAKE_SHOWAVI="$native/bin/make_showavi" -DXEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$win32" -j"$jobs"

# The names a DLL exports, one a line, sorted.
exports() {
  x86_64-w64-mingw32-objdump -p "$1" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort
}

step "Exports and calling conventions"
# Both packages export exactly the interface the Linux build does: the plain
# names, the package loader's entry points and the unit-qualified names the
# host binds (host/Xel01500_imports.cpp).
for build in "$win64" "$win32"; do
  package=$build/bin/Pkg_Xel01500.dll
  if ! diff <(sort tests/frame/exports.txt) <(exports "$package"); then
    fail "$package does not export exactly tests/frame/exports.txt (< expected, > exported)"
  fi
  echo "$package: $(exports "$package" | wc -l) exports, as expected"
done

# The 32-bit stand-in display library exports its 18 entry points under their
# plain names, as the vendor's does; inside, each is a stdcall function
# (decorated Name@N) that pops its N bytes of arguments on return.
standIn=$win32/bin/BemaCD32.dll
names=$(sed -n 's/^ *X(\(Bematech_CD_[A-Za-z]*\),.*/\1/p' include/Pkg_Xel01500/BemaCD32.h | sort)
[ "$(echo "$names" | wc -l)" -eq 18 ] || fail "expected 18 entry points in Pkg_Xel01500/BemaCD32.h"
if ! diff <(echo "$names") <(exports "$standIn"); then
  fail "$standIn does not export the 18 plain names (< expected, > exported)"
fi
for name in $names; do
  symbol=$(i686-w64-mingw32-nm "$standIn" | sed -n "s/^[0-9a-f]* T \(_${name}@[0-9]*\)$/\1/p")
  [ -n "$symbol" ] || fail "$name in $standIn is not a stdcall function"
  bytes=${symbol##*@}
  if [ "$bytes" -eq 0 ]; then want='ret *$'; else want="ret +\\\$0x$(printf '%x' "$bytes")\$"; fi
  code=$(i686-w64-mingw32-objdump -d --disassemble="$symbol" "$standIn")
  grep -Eq "$want" <<<"$code" || fail "$symbol does not return with ${want}"
done
echo "$standIn: 18 plain stdcall exports"

# The module calls through entry-point types that are stdcall on 32-bit
# Windows (compile-time checks).
i686-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -I. \
  tests/windows/entry_point_types.cpp
echo "Pkg_Xel01500/BemaCD32.h: the entry-point types are stdcall in 32-bit builds"

# The 32-bit package carries its Win32 resources too (the 64-bit one is
# checked by the tests under wine).
resources=$(i686-w64-mingw32-windres -i "$win32/bin/Pkg_Xel01500.dll" -O rc)
for expected in '"SHOWAVI" "AVI"' 'LANGUAGE 22, 1' 'FILEVERSION 6, 25, 11, 0' \
  'VALUE "FileVersion", "6.25.011"' 'VALUE "Translation", 0x416, 1252'; do
  grep -qF "$expected" <<<"$resources" || fail "32-bit Pkg_Xel01500.dll resources lack $expected"
done
echo "$win32/bin/Pkg_Xel01500.dll: animation and version resources in place"

echo
echo "Windows build passed."
