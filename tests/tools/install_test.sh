#!/bin/sh
# Installs the build into a fresh prefix and runs the installed xel-host
# against the installed xel-vdisplay, with no environment variables pointing
# anywhere: the installed tree must find its own pieces.
#
#   install_test.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
. "$(dirname "$0")/kit_support.sh"
kit_start "$(dirname "$0")/../.."
prefix=$scratch

"$cmake" --install "$build" --prefix "$prefix/usr" >/dev/null

bin=$prefix/usr/bin
package=$(find "$prefix" -name Pkg_Xel01500.so)
[ -n "$package" ] || fail "the module is not installed"
libdir=$(dirname "$package")
[ "$(basename "$libdir")" = xel01500 ] || fail "the module is in $libdir, not in .../xel01500"
for file in BemaCD32.dll _rtl.so _dll.so Pkg_Xel00001.so; do
  [ -f "$libdir/$file" ] || fail "$file is not installed next to the module"
done
for tool in xel-host xel-vdisplay xel-bridge; do
  [ -x "$bin/$tool" ] || fail "$tool is not installed in bin"
done
# The installed headers compile on their own, as a host's first include, in
# C++ and in C: every one that is installed.
include=$prefix/usr/include
[ -f "$include/Pkg_Xel01500/Xel01500.h" ] || fail "the public header is not installed"
for header in $(cd "$include/Pkg_Xel01500" && ls); do
  printf '#include "Pkg_Xel01500/%s"\n' "$header" |
    c++ -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I"$include" -x c++ - ||
    fail "the installed $header does not compile on its own as C++"
  # (C forbids a file with nothing but macros: one declaration of its own.)
  printf '#include "Pkg_Xel01500/%s"\ntypedef int nonempty;\n' "$header" |
    cc -std=c99 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I"$include" -x c - ||
    fail "the installed $header does not compile on its own as C"
done

# No installed run path may still point into the build tree.
if command -v readelf >/dev/null; then
  for file in "$bin"/* "$libdir"/*; do
    if readelf -d "$file" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
      readelf -d "$file" | grep -E 'R(UN)?PATH' >&2
      fail "$file searches the build tree for libraries"
    fi
  done
fi

on_display "$bin/xel-vdisplay" "Instalação ok       " "                    " -- \
  "$bin/xel-host" start @DEVICE@ send "Instalação ok" 1 1 stop
grep -q '^StopDisplay() = 1 (success)$' "$scratch/host.out" ||
  { cat "$scratch/host.out" >&2; fail "the display did not stop cleanly"; }
echo "installed tree at $libdir works"
