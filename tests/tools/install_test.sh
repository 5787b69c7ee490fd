#!/bin/sh
# Installs the build into a fresh prefix and runs the installed xel-host
# against the installed xel-vdisplay, with no environment variables pointing
# anywhere: the installed tree must find its own pieces.
#
#   install_test.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/xel-install-XXXXXX")
display_pid=
cleanup() {
  [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null && wait "$display_pid" 2>/dev/null
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix/usr" >/dev/null

bin=$prefix/usr/bin
package=$(find "$prefix" -name Pkg_Xel01500.so)
[ -n "$package" ] || fail "the module is not installed"
libdir=$(dirname "$package")
[ "$(basename "$libdir")" = xel01500 ] || fail "the module is in $libdir, not in .../xel01500"
for file in BemaCD32.dll _rtl.so _dll.so Pkg_Xel00001.so; do
  [ -f "$libdir/$file" ] || fail "$file is not installed next to the module"
done
for tool in xel-host xel-vdisplay; do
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

unset LD_LIBRARY_PATH
"$bin/xel-vdisplay" --plain --dump-on-exit --seconds 60 >"$prefix/display.out" 2>&1 &
display_pid=$!
device=
for _ in $(seq 100); do
  device=$(head -n 1 "$prefix/display.out" 2>/dev/null || true)
  [ -n "$device" ] && break
  sleep 0.05
done
[ -n "$device" ] || fail "xel-vdisplay printed no device"

"$bin/xel-host" start "$device" send "Instalação ok" 1 1 stop >"$prefix/host.out" 2>&1 ||
  { cat "$prefix/host.out" >&2; fail "xel-host failed"; }
grep -q '^StopDisplay() = 1 (success)$' "$prefix/host.out" ||
  { cat "$prefix/host.out" >&2; fail "the display did not stop cleanly"; }

kill -TERM "$display_pid"
wait "$display_pid" || fail "xel-vdisplay did not end cleanly"
display_pid=
row=$(tail -n 2 "$prefix/display.out" | head -n 1)
[ "$row" = "Instalação ok       " ] || { cat "$prefix/display.out" >&2; fail "row 1 is '$row'"; }
echo "installed tree at $libdir works"
