#!/usr/bin/env bash
# Sets up a way to run 32-bit Windows programs under wine on an x86_64 Debian
# 12 machine whose kernel runs no 32-bit code at all:
#
#   wine32-sysroot.sh SYSROOT
#
# Why it is done this way:
#  - Debian's wine runs a 32-bit Windows program in a 32-bit Linux process
#    (its 32-bit loader, from the wine32:i386 package). This kernel cannot run
#    32-bit code, so that loader runs under qemu-i386 (user-mode emulation)
#    instead, and only it: wineserver and wine's services stay 64-bit and run
#    natively, as with plain 64-bit wine.
#  - Installing wine32:i386 on the machine would upgrade its own libc6 and
#    other base packages (multiarch keeps both architectures at one version).
#    So the i386 packages are only downloaded, and unpacked into SYSROOT, a
#    private folder that qemu-i386 uses as the 32-bit side's root (-L).
#  - Wine finds its parts from its own executable's path. A real copy of the
#    64-bit wine64 in the sysroot, beside a stand-in for the 32-bit loader,
#    makes wine64 hand 32-bit programs to that stand-in, which runs the real
#    loader under qemu-i386.
#
# It does, in order (each step is skipped when already done):
#  1. install a qemu-user recent enough, from bookworm-backports when the
#     machine's is missing or too old (bookworm's qemu 7.2 takes ~50 s to
#     start each wine process; 10.x takes a fraction of a second);
#  2. enable the i386 architecture for apt (downloads only: nothing i386 is
#     installed);
#  3. download wine32:i386 and the i386 packages it needs, at the version of
#     the machine's own wine, and unpack them into SYSROOT;
#  4. lay out the sysroot so that wine finds its 64-bit and 32-bit halves.
# A stamp file in SYSROOT makes a later run with nothing to do return at
# once; it names the machine's wine version and the qemu used, so that a
# change of either rebuilds the sysroot. At the end it prints the environment
# a caller needs (also written to SYSROOT/wine32.env).
#
# Needs: root (or sudo) for apt, and the machine's wine and wine64 packages
# (Debian 12's wine 8.0). Takes ~0.7 GB in SYSROOT.
set -euo pipefail

usage() { echo "usage: wine32-sysroot.sh SYSROOT" >&2; exit 2; }
[ $# -eq 1 ] && [ -n "$1" ] || usage
say() { printf 'wine32-sysroot: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

# Bump when the layout made below changes, so old sysroots are rebuilt.
layout_version=2

mkdir -p "$(dirname "$1")"
sysroot=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

# apt and dpkg changes need root; everything else runs as the caller.
if [ "$(id -u)" -eq 0 ]; then
  as_root() { "$@"; }
elif command -v sudo >/dev/null; then
  as_root() { sudo "$@"; }
else
  as_root() { die "needs root (or sudo) to run: $*"; }
fi
# Another process may hold the apt lock (e.g. an install running alongside):
# wait for it instead of failing.
apt_get() { as_root apt-get -o DPkg::Lock::Timeout=900 "$@"; }

# The 64-bit wine of the machine: the 32-bit half must be the same version,
# since both talk to one wineserver.
wine64_bin=/usr/lib/wine/wine64
x86_64_dlls=/usr/lib/x86_64-linux-gnu/wine
[ -x "$wine64_bin" ] && [ -d "$x86_64_dlls" ] ||
  die "the machine's 64-bit wine is missing: apt-get install wine wine64"
wine_version=$(dpkg-query -W -f '${Version}' libwine:amd64 2>/dev/null) ||
  die "libwine:amd64 is not installed: apt-get install wine wine64"

# ---------------------------------------------------------------- qemu-i386
# The oldest qemu-user whose start-up is fast for wine. Bookworm's 7.2 maps
# memory so slowly for wine's loader (it has no MAP_FIXED_NOREPLACE) that
# every process takes ~50 s; the 10.x of bookworm-backports takes ~0.2 s.
qemu_min_major=9

# Prints the major version of the qemu-i386 given, or nothing.
qemu_major() {
  "$1" --version 2>/dev/null | sed -n '1s/^.* version \([0-9][0-9]*\)\..*$/\1/p'
}

# Prints the path of a recent enough qemu-i386 on the machine, if any.
find_qemu() {
  local q major
  for q in /usr/bin/qemu-i386 /usr/bin/qemu-i386-static; do
    [ -x "$q" ] || continue
    major=$(qemu_major "$q")
    if [ -n "$major" ] && [ "$major" -ge "$qemu_min_major" ]; then
      echo "$q"
      return 0
    fi
  done
  return 1
}

# The codename (bookworm) and the URI of the machine's main Debian source.
# The backports source is made from the existing one, so it uses the same
# mirror, whatever that is (no host name is written in this script).
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || die "cannot tell this Debian's codename from /etc/os-release"

# Prints "URI<TAB>Signed-By" of the first source that serves $codename.
debian_source() {
  local f found=
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 format: stanzas split by blank lines.
    found=$(awk -v suite="$codename" '
      function flush() {
        if (!found && types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uri != "") {
          print uri "\t" signed; found = 1
        }
        types = suites = uri = signed = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:"     { $1 = ""; types = $0 }
      tolower($1) == "suites:"    { $1 = ""; suites = $0 }
      tolower($1) == "uris:"      { uri = $2 }
      tolower($1) == "signed-by:" { signed = $2 }
      END { flush() }
    ' "$f")
    [ -z "$found" ] || break
  done
  # One-line format: deb [options] URI SUITE COMPONENTS...
  if [ -z "$found" ] && [ -f /etc/apt/sources.list ]; then
    found=$(awk -v suite="$codename" '
      $1 != "deb" || found { next }
      { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } }
      $(i + 1) == suite { print $i "\t"; found = 1 }
    ' /etc/apt/sources.list)
  fi
  printf '%s\n' "$found"
}

# True when some apt source already serves $codename-backports.
have_backports() {
  grep -Eqs "^[^#]*[[:space:]]${codename}-backports([[:space:]]|$)" \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}

install_recent_qemu() {
  if ! have_backports; then
    local line uri signed
    line=$(debian_source)
    uri=${line%%$'\t'*}
    signed=${line#*$'\t'}
    [ -n "$uri" ] || die "found no apt source for $codename to derive backports from"
    say "enabling ${codename}-backports (same mirror as the machine's $codename source)"
    {
      echo "# Added by wine32-sysroot.sh, for a recent qemu-user."
      echo "Types: deb"
      echo "URIs: $uri"
      echo "Suites: ${codename}-backports"
      echo "Components: main"
      [ -z "$signed" ] || echo "Signed-By: $signed"
    } | as_root tee "/etc/apt/sources.list.d/${codename}-backports.sources" >/dev/null
  fi
  say "installing qemu-user from ${codename}-backports"
  apt_get -qq update
  # Backports are never chosen by default: -t picks them for this install.
  # There, qemu-user is built static: it needs no shared library, so it pulls
  # no newer libraries from backports onto the machine. (qemu-user-static is
  # only a transitional package there, which also registers qemu for foreign
  # executables with the kernel: not needed.)
  DEBIAN_FRONTEND=noninteractive apt_get -qq -y --no-install-recommends \
    -t "${codename}-backports" install qemu-user >/dev/null
}

qemu=$(find_qemu) || {
  install_recent_qemu
  qemu=$(find_qemu) || die "no qemu-i386 of version $qemu_min_major or later after installing"
}

# ---------------------------------------------------------------- up to date?
stamp_key="layout=$layout_version wine=$wine_version qemu=$qemu:$("$qemu" --version | sed -n 1p)"
stamp=$sysroot/.wine32-sysroot-stamp

# Prints what a caller needs (and keeps it in SYSROOT/wine32.env).
print_env() {
  cat >"$sysroot/wine32.env" <<EOF
# Environment for running 32-bit Windows programs with $sysroot
# (made by wine32-sysroot.sh; cmake/wine32-run.sh sets it itself). WINEPREFIX must be a 64-bit prefix made with
# this WINE and WINEDLLPATH set (\$WINE wineboot -i), not a 32-bit one.
WINE32_SYSROOT=$sysroot
WINE=$sysroot/usr/lib/wine/wine64
WINESERVER=$sysroot/usr/lib/wine/wineserver
WINEDLLPATH=$sysroot/usr/lib/i386-linux-gnu/wine
EOF
  say "ready. A caller needs (also in $sysroot/wine32.env):"
  sed -n 's/^\([A-Z]\)/export \1/p' "$sysroot/wine32.env"
}

# Several builds may ask at once: one sets up, the others wait for it.
exec 9>"$sysroot.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_key" ]; then
  print_env
  exit 0
fi

start=$(date +%s)
say "building $sysroot (~0.7 GB)"

# ---------------------------------------------------------------- i386 packages
# apt must know the i386 architecture to resolve and download i386 packages;
# nothing i386 gets installed.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "enabling the i386 architecture for apt (downloads only)"
  as_root dpkg --add-architecture i386
fi
apt_get -qq update

# Work in a staging folder, moved into place only when complete, so that an
# interrupted run leaves no half-made sysroot behind.
stage=$sysroot.tmp
rm -rf "$stage"
mkdir -p "$stage/.debs"

# What installing wine32:i386 would bring, at the machine's wine version
# (wine32 and libwine are pinned to it so that the 32-bit half matches the
# 64-bit wine). A simulation only: it may list upgrades of the machine's own
# amd64 packages, which are not made. Kept: the i386 packages and the
# architecture-independent ones that the machine lacks.
sim=$(apt-get -s install --no-install-recommends \
  "wine32:i386=$wine_version" "libwine:i386=$wine_version") ||
  die "apt cannot resolve wine32:i386=$wine_version (is that version still on the mirror?)"
mapfile -t wanted < <(sed -n \
  -e 's/^Inst \([^ ]*:i386\) \(\[[^]]*\] \)\{0,1\}(\([^ ]*\) .*/\1=\3/p' \
  -e 's/^Inst \([^ :]*\) \(\[[^]]*\] \)\{0,1\}(\([^ ]*\) .*\[all\])$/\1=\3/p' <<<"$sim")
[ "${#wanted[@]}" -gt 0 ] || die "apt lists no i386 package to download for wine32"
printf '%s\n' "${wanted[@]}" | grep -q "^wine32:i386=" || die "wine32:i386 is not among the packages apt lists"
say "downloading ${#wanted[@]} packages"
# apt-get download fetches into the current folder. Its sandbox user (_apt)
# could not write into a root-owned folder, so it runs as the caller here.
(cd "$stage/.debs" && apt-get -qq -o APT::Sandbox::User="$(id -un)" download "${wanted[@]}")

say "unpacking"
for deb in "$stage"/.debs/*.deb; do
  dpkg -x "$deb" "$stage"
done
rm -rf "$stage/.debs" "$stage/usr/share/doc" "$stage/usr/share/man"

# ---------------------------------------------------------------- layout
bindir=$stage/usr/lib/wine
dll32=$stage/usr/lib/i386-linux-gnu/wine
[ -x "$bindir/wine" ] || die "the unpacked packages have no usr/lib/wine/wine"
[ -d "$dll32/i386-windows" ] || die "the unpacked packages have no usr/lib/i386-linux-gnu/wine/i386-windows"

# The 32-bit loader cannot run here, so it is renamed and replaced by a
# script that runs it under qemu-i386. -L: the 32-bit side sees the sysroot
# first, then the machine, for every absolute path (its libc, ld.so, wine's
# .so files). -0 wine: the loader's argv[0] stays "wine", so when it names
# itself for the programs it starts, it names this script, not wine.real.
# WINELOADERNOEXEC=1: the loader must not re-exec itself through
# wine-preloader, a 32-bit executable that would run natively and fail.
# The script finds the sysroot from its own place, so the sysroot can move.
mv "$bindir/wine" "$bindir/wine.real"
cat >"$bindir/wine" <<EOF
#!/bin/sh
# Made by wine32-sysroot.sh: wine's 32-bit loader, run under qemu-i386
# because this kernel cannot run 32-bit code.
here=\$(dirname "\$(readlink -f "\$0")")
sysroot=\$(cd "\$here/../../.." && pwd)
WINELOADERNOEXEC=1 exec $qemu -L "\$sysroot" -0 wine "\$here/wine.real" "\$@"
EOF
chmod 755 "$bindir/wine"

# wine64 hands a 32-bit program to the "wine" found beside its own
# executable (the real path, from /proc/self/exe): so a copy, not a link.
cp "$wine64_bin" "$bindir/wine64"

# The server is the machine's 64-bit one (the unpacked wineserver32 could
# only run emulated). Debian's wineserver script picks wineserver64 when it
# exists, which here is the machine's; it is kept, pointed at it explicitly.
cat >"$bindir/wineserver" <<'EOF'
#!/bin/sh
# Made by wine32-sysroot.sh: the machine's 64-bit wineserver serves both
# halves.
exec /usr/lib/wine/wineserver64 -p0 "$@"
EOF
chmod 755 "$bindir/wineserver"
rm -f "$bindir/wineserver32"

# The 64-bit wine64 copy looks for its .so and .dll files relative to its
# place (usr/lib/x86_64-linux-gnu/wine): a link to the machine's.
mkdir -p "$stage/usr/lib/x86_64-linux-gnu"
rm -rf "$stage/usr/lib/x86_64-linux-gnu/wine"
ln -s "$x86_64_dlls" "$stage/usr/lib/x86_64-linux-gnu/wine"

# zlib1.dll is not in the wine packages: their install script makes it, and
# unpacking runs no install script. The machine's 64-bit wine made the i386
# one too; wine's 32-bit dbghelp and others need it.
if [ -f "$x86_64_dlls/i386-windows/zlib1.dll" ]; then
  cp "$x86_64_dlls/i386-windows/zlib1.dll" "$dll32/i386-windows/zlib1.dll"
else
  say "warning: the machine's wine has no i386 zlib1.dll; some 32-bit wine parts will not load"
fi

# The 32-bit dynamic linker reads /etc/ld.so.cache, which qemu-i386 -L takes
# from the sysroot when there is one there. Without it, the machine's cache
# is read, and it may name the machine's own 32-bit libraries (/lib32, from
# libc6-i386, when installed), of another version than the sysroot's ld.so:
# the sysroot gets a cache of its own libraries. ldconfig -r works inside
# the sysroot (it needs root, to chroot); -X leaves the links as unpacked.
echo 'include /etc/ld.so.conf.d/*.conf' >"$stage/etc/ld.so.conf"
as_root ldconfig -X -r "$stage"

echo "$stamp_key" >"$stage/.wine32-sysroot-stamp"
rm -rf "$sysroot"
mv "$stage" "$sysroot"
say "built in $(($(date +%s) - start)) s: $(du -sh "$sysroot" | cut -f1)"
print_env
