#!/bin/sh
# The Debian package, made by CPack from the build as it is (nothing is
# rebuilt): its name, fields and dependencies, exactly the files it should
# hold and where, and the tools and the C host working from the package's
# tree unpacked into a scratch folder; then dpkg installs and removes it in a
# scratch root of its own. Nothing is installed on the machine.
# Ends with 77 (skipped) without dpkg, dpkg-deb, dpkg-shlibdeps or file.
#
#   deb_test.sh CPACK BUILD_DIR SOURCE_DIR
set -eu
cpack=$1
build=$2
source=$3
for tool in dpkg dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
. "$source/tests/tools/kit_support.sh"
kit_start "$source"

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.out" 2>&1 ||
  { cat "$scratch/cpack.out" >&2; fail "cpack failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb=$scratch/out/xel01500_${version}_${arch}.deb
[ -f "$deb" ] || { ls "$scratch/out" >&2; fail "no $(basename "$deb")"; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = xel01500 ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "architecture $(field Architecture)"
# dpkg-shlibdeps names what the libraries and tools need of the system, and
# none of the package's own libraries.
depends=$(field Depends)
for package in libc6 libstdc++6 libgcc-s1; do
  case ", $depends," in
    *", $package "* | *", $package,"*) ;;
    *) fail "Depends ($depends) lacks $package" ;;
  esac
done

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$scratch/files"
sort >"$scratch/expected" <<'FILES'
./usr/bin/xel-bridge
./usr/bin/xel-host
./usr/bin/xel-office
./usr/bin/xel-vdisplay
./usr/include/Pkg_Xel01500/BemaCD32.h
./usr/include/Pkg_Xel01500/Xel01500.h
./usr/include/Pkg_Xel01500/api.h
./usr/include/Pkg_Xel01500/display_status.h
./usr/include/Pkg_Xel01500/package_info.h
./usr/lib/cmake/Xel01500/Xel01500Config.cmake
./usr/lib/cmake/Xel01500/Xel01500ConfigVersion.cmake
./usr/lib/pkgconfig/xel01500.pc
./usr/lib/xel01500/BemaCD32.dll
./usr/lib/xel01500/Pkg_Xel00001.so
./usr/lib/xel01500/Pkg_Xel01500.so
./usr/lib/xel01500/_dll.so
./usr/lib/xel01500/_rtl.so
./usr/lib/systemd/system/xel-bridge.service
FILES
diff "$scratch/expected" "$scratch/files" >&2 ||
  fail "the package does not hold exactly the expected files (< expected, > in the package)"

# No maintainer scripts and no triggers: the libraries are private, found by
# run paths, so there is nothing to run (no ldconfig) on install or removal.
dpkg-deb -e "$deb" "$scratch/control"
extra=$(ls "$scratch/control" | grep -vx -e control -e md5sums || true)
[ -z "$extra" ] || fail "the package has maintainer files: $extra"

# Installed and removed again by dpkg in a scratch root (its own database):
# removal leaves no file or folder of the package behind. dpkg gives files to
# root, which only root (or fakeroot's pretence of it) may do.
use_fakeroot=
if [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null || { echo "skipped: not root and no fakeroot"; exit 77; }
  use_fakeroot=yes
fi
dpkg() { if [ -n "$use_fakeroot" ]; then fakeroot dpkg "$@"; else command dpkg "$@"; fi; }
system=$scratch/system
mkdir -p "$system/var/lib/dpkg/info" "$system/var/lib/dpkg/updates"
: >"$system/var/lib/dpkg/status"
dpkg --root="$system" --force-not-root --force-depends -i "$deb" >"$scratch/dpkg.out" 2>&1 ||
  { cat "$scratch/dpkg.out" >&2; fail "dpkg could not install the package into a scratch root"; }
[ -x "$system/usr/bin/xel-host" ] || fail "dpkg did not install xel-host"
dpkg --root="$system" --force-not-root -r xel01500 >"$scratch/dpkg.out" 2>&1 ||
  { cat "$scratch/dpkg.out" >&2; fail "dpkg could not remove the package"; }
left=$(cd "$system" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' \
  ! -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "removal left behind: $left"
if dpkg --root="$system" -s xel01500 >/dev/null 2>&1; then
  fail "dpkg still knows the package after its removal"
fi

# The bridge's unit names the program where the package puts it; with no
# maintainer scripts, nothing enables it.
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/lib/systemd/system/xel-bridge.service |
  grep -q '^ExecStart=/usr/bin/xel-bridge --port PORT$' ||
  fail "xel-bridge.service does not start /usr/bin/xel-bridge"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
on_display "$root/usr/bin/xel-vdisplay" "Pacote instalado    " "    Configuração    " \
  "1B 40" "43 6F 6E 66 69 67 75 72 61 87 C6 6F" -- \
  "$root/usr/bin/xel-host" start @DEVICE@ send "Pacote instalado" 1 1 center "Configuração" 2 stop
grep -q '^StopDisplay() = 1 (success)$' "$scratch/host.out" ||
  { cat "$scratch/host.out" >&2; fail "the unpacked xel-host did not stop the display cleanly"; }
c_host "$root/usr"
echo "$(basename "$deb"): $(wc -c <"$deb") bytes, Depends: $depends; its tree works unpacked"
