#!/usr/bin/env bash
# The Windows builds, with Debian's mingw-w64 cross compilers and wine (each a
# CMake preset):
#  - native-tools: what the cross builds run on this machine (make_showavi
#    draws the animation; wine_com_port_test is the Linux side of the COM port
#    tests);
#  - win64: 64-bit Windows, built and tested under wine (64-bit), the browser
#    bridge's tests (tests/bridge: its requests, and its server on real
#    sockets) among them;
#  - win32: 32-bit Windows, the build that loads the display vendor's 32-bit
#    library, built and tested under 32-bit wine in user-mode emulation
#    (scripts/wine32-sysroot.sh prepares it, once, in build-win32/);
#  - the exports of both Pkg_Xel01500.dll, the 32-bit stand-in BemaCD32.dll's
#    plain stdcall exports, and the 32-bit resources.
# Needs: cmake, ninja, g++, libgtest-dev, googletest, mingw-w64, wine, wine64.
#
#   scripts/windows.sh
#   XEL_SKIP_WIN32_TESTS=1 scripts/windows.sh    builds and checks win32, runs no tests
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${XEL_JOBS:-$(nproc)}

step() { printf '\n==== %s\n' "$*"; }
fail() {
  echo "windows.sh: $*" >&2
  exit 1
}

# The tests leave wine sessions running for a few seconds; end them with the
# script, whatever happens.
cleanup() {
  WINEPREFIX=$root/build-win64/wineprefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$root/build-win32/wineprefix wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

step "Native tools for the cross builds"
cmake --preset native-tools >/dev/null
cmake --build --preset native-tools -j"$jobs"

step "64-bit Windows build"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"$jobs"

step "64-bit Windows tests under wine"
ctest --preset win64 -j"$jobs"

# Preparing 32-bit wine needs apt, so root (or sudo), unless it is ready.
sysroot=$root/build-win32/wine32-sysroot
runWin32Tests=1
if [ -n "${XEL_SKIP_WIN32_TESTS:-}" ]; then
  echo "32-bit Windows tests skipped (XEL_SKIP_WIN32_TESTS)"
  runWin32Tests=0
elif [ ! -f "$sysroot/.wine32-sysroot-stamp" ] && [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  echo "32-bit Windows tests skipped: preparing 32-bit wine needs root or sudo (scripts/wine32-sysroot.sh)"
  runWin32Tests=0
else
  step "32-bit wine under user-mode emulation"
  scripts/wine32-sysroot.sh "$sysroot"
fi

step "32-bit Windows build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$jobs"

if [ $runWin32Tests -eq 1 ]; then
  step "32-bit Windows tests under 32-bit wine"
  ctest --preset win32 -j"$jobs"
fi

# The names a DLL exports, one a line, sorted.
exports() {
  x86_64-w64-mingw32-objdump -p "$1" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort
}

step "Exports and calling conventions"
# Both packages export exactly the interface the Linux build does: the plain
# names, the package loader's entry points and the unit-qualified names the
# host binds (host/Xel01500_imports.cpp).
for build in "$root/build-win64" "$root/build-win32"; do
  package=$build/bin/Pkg_Xel01500.dll
  if ! diff <(sort tests/frame/exports.txt) <(exports "$package"); then
    fail "$package does not export exactly tests/frame/exports.txt (< expected, > exported)"
  fi
  echo "$package: $(exports "$package" | wc -l) exports, as expected"
done

# Each of the given names is a stdcall function in the 32-bit DLL: decorated
# Name@N inside (exported plain, through --kill-at), and returning with
# "ret $N", which pops its N bytes of arguments. (With no arguments stdcall and
# cdecl are the same, and the compiler may end such a function with a jump.)
expect_stdcall() {
  local dll=$1 symbols name symbol bytes code
  shift
  symbols=$(i686-w64-mingw32-nm "$dll")
  for name in "$@"; do
    symbol=$(sed -n "s/^[0-9a-f]* T \(_${name}@[0-9]*\)$/\1/p" <<<"$symbols")
    [ -n "$symbol" ] || fail "$name in $dll is not a stdcall function"
    bytes=${symbol##*@}
    [ "$bytes" -eq 0 ] && continue
    code=$(i686-w64-mingw32-objdump -d --disassemble="$symbol" "$dll")
    grep -Eq "ret +\\\$0x$(printf '%x' "$bytes")\$" <<<"$code" ||
      fail "$symbol does not return with ret \$0x$(printf '%x' "$bytes")"
  done
}

# The 32-bit stand-in display library exports its 18 entry points under their
# plain names, as the vendor's does, and its status export beside them, each a
# stdcall function.
standIn=$root/build-win32/bin/BemaCD32.dll
contract=include/Pkg_Xel01500/BemaCD32.h
names=$(sed -n 's/^ *X(\(Bematech_CD_[A-Za-z]*\),.*/\1/p' "$contract" | sort)
[ "$(echo "$names" | wc -l)" -eq 18 ] || fail "expected 18 entry points in $contract"
names=$(printf '%s\nXelDisplay_GetStatus\n' "$names" | sort)
if ! diff <(echo "$names") <(exports "$standIn"); then
  fail "$standIn does not export the 18 plain names and the status (< expected, > exported)"
fi
# shellcheck disable=SC2086 # one name a word
expect_stdcall "$standIn" $names
echo "$standIn: 18 plain stdcall entry points and the status export"

# The 32-bit package's plain names are stdcall too, as hosts in other languages
# call them; the package loader's entry points keep the default convention.
package32=$root/build-win32/bin/Pkg_Xel01500.dll
expect_stdcall "$package32" StartDisplay DisplayEnviaTexto LimpaDisplay StopDisplay FindPackageResource
symbols=$(i686-w64-mingw32-nm "$package32")
for name in Initialize Finalize GetPackageInfoTable; do
  grep -q " T _${name}\$" <<<"$symbols" || fail "$name in $package32 is not a cdecl function"
done
echo "$package32: plain names stdcall, loader entry points cdecl"

# The 32-bit package carries its Win32 resources too, with the project's
# version (from the build's own version information).
version=$(sed -n 's/^FileVersion=//p' "$root/build-win32/resources/version.txt")
versionText=$(sed -n 's/^FileVersionText=//p' "$root/build-win32/resources/version.txt")
resources=$(i686-w64-mingw32-windres -i "$root/build-win32/bin/Pkg_Xel01500.dll" -O rc)
for expected in '"SHOWAVI" "AVI"' 'LANGUAGE 22, 1' "FILEVERSION ${version//./, }" \
  "VALUE \"FileVersion\", \"$versionText\"" 'VALUE "Translation", 0x416, 1252'; do
  grep -qF "$expected" <<<"$resources" || fail "32-bit Pkg_Xel01500.dll resources lack $expected"
done
echo "build-win32/bin/Pkg_Xel01500.dll: animation and version $versionText resources in place"

echo
echo "Windows builds passed."
