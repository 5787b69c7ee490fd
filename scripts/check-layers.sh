#!/usr/bin/env bash
# Fails when a folder includes a header of a folder above it. Data flows one
# way: host -> Pkg_Xel01500 (the package's exports) -> vendor/ or serial/ ->
# platform/ -> the operating system; the host's packages (host/) sit below the
# package that requires them, and the public headers (include/) below all.
#
#   scripts/check-layers.sh
#
# Headers are included by their path from an include root ("platform/x.h",
# "Pkg_Xel01500/Xel01500.h") or, within a folder, by their bare name; the
# first part of the path names the folder. Tests and benchmarks sit above
# everything and may include anything; the examples are hosts and include only
# the public headers.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders its files may include from (besides its own files).
allowed() {
  case "$1" in
    include/*) echo "Pkg_Xel01500" ;;
    platform/*) echo "platform" ;;
    host/*) echo "host platform Pkg_Xel01500" ;;
    serial/*) echo "platform Pkg_Xel01500" ;;
    vendor/*) echo "vendor platform Pkg_Xel01500" ;;
    resources/*) echo "" ;;
    Pkg_Xel01500/*) echo "vendor serial host platform Pkg_Xel01500" ;;
    displaylib/*) echo "platform Pkg_Xel01500" ;;
    tools/vdisplay/*) echo "platform" ;;
    tools/host/*) echo "host platform Pkg_Xel01500" ;;
    examples/*) echo "Pkg_Xel01500" ;;
    tests/* | bench/*) echo "*" ;;
    *) echo "" ;;
  esac
}

status=0
while IFS= read -r file; do
  rules=$(allowed "$file")
  [ "$rules" = "*" ] && continue
  while IFS= read -r included; do
    [ -n "$included" ] || continue
    if [[ "$included" == *..* ]]; then
      echo "$file: includes \"$included\": reach other folders by their include path, not by .."
      status=1
      continue
    fi
    [[ "$included" == */* ]] || continue # a header of its own folder
    top=${included%%/*}
    ok=0
    for rule in $rules; do [ "$top" = "$rule" ] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "$file: includes \"$included\", which is not below it"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp' '*.c' '*.rc.in')

if [ $status -eq 0 ]; then
  echo "check-layers: every include points down"
fi
exit $status
