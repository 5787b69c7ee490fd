#!/bin/sh
# The kit as a host's developer uses it. Installs the build into a fresh
# prefix; then, each against the virtual display and with no environment
# variable pointing at libraries:
#  - the C host (examples/c-host) compiles against the installed headers
#    alone and links through pkg-config;
#  - the C++ host (examples/cmake-host) builds as its own CMake project
#    through find_package(Xel01500);
#  - the Python example drives the display through ctypes, and refuses a text
#    that Windows-1252 cannot show;
#  - the prefix moves to another folder, and the hosts built against the new
#    place work there.
#
#   kit_test.sh CMAKE BUILD_DIR SOURCE_DIR [PYTHON]
set -eu
cmake=$1
build=$2
source=$3
python=${4:-}
. "$source/tests/tools/kit_support.sh"
kit_start "$source"

"$cmake" --install "$build" --prefix "$scratch/first/usr" >/dev/null

# The C++ host, as its own CMake project: "Olá, bem-vindo!" centered
# (á A0) and "Cartão: R$ 4,50" (ã C6).
cmake_host() {
  prefix=$1
  host_build=$scratch/cmake-host-$2
  "$cmake" -S "$examples/cmake-host" -B "$host_build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="$warnings" >"$scratch/configure.out" 2>&1 ||
    { cat "$scratch/configure.out" >&2; fail "the C++ host's project does not configure"; }
  found=$(sed -n 's/^Xel01500_DIR:PATH=//p' "$host_build/CMakeCache.txt")
  [ "$found" = "$prefix/lib/cmake/Xel01500" ] || fail "find_package took $found, not $prefix"
  "$cmake" --build "$host_build" >"$scratch/build.out" 2>&1 ||
    { cat "$scratch/build.out" >&2; fail "the C++ host does not build"; }
  on_display "$prefix/bin/xel-vdisplay" "  Olá, bem-vindo!   " "Cartão: R$ 4,50     " \
    "1B 40" "4F 6C A0 2C" "43 61 72 74 C6 6F 3A" -- "$host_build/display_host" @DEVICE@
}

c_host "$scratch/first/usr"
cmake_host "$scratch/first/usr" first

# The Python example: "Instalação concluída" (ç 87, ã C6, í A1) fills row 1.
python_host() {
  prefix=$1
  if [ -z "$python" ]; then
    echo "Python example skipped: no Python 3 interpreter"
    return
  fi
  on_display "$prefix/bin/xel-vdisplay" "Instalação concluída" "                    " \
    "87 C6 6F 20 63 6F 6E 63 6C 75 A1 64 61" -- \
    "$python" "$examples/python/xel_display.py" --module "$prefix/lib/xel01500/Pkg_Xel01500.so" \
    @DEVICE@ "Instalação concluída"
}

# What the Python example must refuse or report, without a display: a text
# Windows-1252 cannot show (2), a port that does not open (1), no module (1).
python_fails() {
  prefix=$1
  [ -n "$python" ] || return 0
  module=$prefix/lib/xel01500/Pkg_Xel01500.so
  while IFS='|' read -r code module_path port text; do
    status=0
    "$python" "$examples/python/xel_display.py" --module "$module_path" "$port" "$text" \
      >"$scratch/python.out" 2>&1 || status=$?
    [ "$status" = "$code" ] ||
      { cat "$scratch/python.out" >&2; fail "xel_display.py '$port' '$text' ended with $status, not $code"; }
  done <<CASES
2|$module|/dev/null|Seta → direita
1|$module|$scratch/no-such-port|Olá
1|$scratch/no-such-module.so|/dev/null|Olá
CASES
}

python_host "$scratch/first/usr"
python_fails "$scratch/first/usr"

# The whole tree moves; hosts configured and built against the new place work.
mkdir "$scratch/moved"
mv "$scratch/first/usr" "$scratch/moved/usr"
c_host "$scratch/moved/usr"
cmake_host "$scratch/moved/usr" moved
python_host "$scratch/moved/usr"
echo "the kit works from $scratch/first/usr and after moving to $scratch/moved/usr"
