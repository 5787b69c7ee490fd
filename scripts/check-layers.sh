#!/usr/bin/env bash
# Fails when a folder reaches one above it. Data flows one way: host ->
# module/ (the package's exports) -> binding/ or serial/ -> platform/ -> the
# operating system; the host's packages (host/) sit below the package that
# requires them, and the public headers (include/) below all.
#
#   scripts/check-layers.sh              includes only
#   scripts/check-layers.sh BUILD_DIR    includes, then calls: the symbols each
#                                        folder's objects in BUILD_DIR use
#
# Includes: headers are included by their path from an include root
# ("platform/x.h", "Pkg_Xel01500/Xel01500.h") or, within a folder, by their
# bare name; the first part of the path names the folder (Pkg_Xel01500 is the
# public include/ tree).
#
# Calls: a function or variable defined in a higher folder and declared by
# hand below is the same upward arrow as an include, so every symbol an object
# leaves undefined must be defined in its own folder, in a folder below it, or
# outside the project. Symbols that several folders define (inline functions,
# template instances) belong to none of them.
#
# Tests and benchmarks sit above everything and may use anything; the
# examples are hosts and include only the public headers.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# folder: the folders below it that it may use (besides itself).
below() {
  case "$1" in
    include) echo "" ;;
    platform) echo "include" ;;
    resources) echo "" ;;
    host) echo "platform include" ;;
    binding) echo "host platform include" ;;
    serial) echo "platform include" ;;
    module) echo "binding serial resources host platform include" ;;
    displaylib) echo "platform include" ;;
    tools/common) echo "" ;;
    tools/vdisplay) echo "tools/common platform" ;;
    tools/hostcli) echo "tools/common host platform include" ;;
    tools/bridge) echo "host platform include" ;;
    examples/*) echo "include" ;;
    tests/* | bench/*) echo "*" ;;
    *) echo "" ;;
  esac
}

# The layer a file belongs to: its top folder, or tools/NAME.
layer_of() {
  case "$1" in
    tools/*/*) echo "${1%/*}" | cut -d/ -f1-2 ;;
    examples/*) echo "$1" ;;
    tests/* | bench/*) echo "tests/" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

# The folder an include path reaches.
included_layer() {
  case "$1" in
    Pkg_Xel01500/*) echo "include" ;;
    tools/*/*) echo "${1%/*}" | cut -d/ -f1-2 ;;
    *) echo "${1%%/*}" ;;
  esac
}

may_use() { # layer, used layer
  [ "$1" = "$2" ] && return 0
  local rules
  rules=$(below "$1")
  [ "$rules" = "*" ] && return 0
  for rule in $rules; do [ "$rule" = "$2" ] && return 0; done
  return 1
}

status=0

check_includes() {
  local file layer included
  while IFS= read -r file; do
    layer=$(layer_of "$file")
    while IFS= read -r included; do
      [ -n "$included" ] || continue
      if [[ "$included" == *..* ]]; then
        echo "$file: includes \"$included\": reach other folders by their include path, not by .."
        status=1
        continue
      fi
      [[ "$included" == */* ]] || continue # a header of its own folder
      if ! may_use "$layer" "$(included_layer "$included")"; then
        echo "$file: includes \"$included\", which is not below it"
        status=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp' '*.c' '*.rc.in')
}

# Lists "layer object" for every object CMake built from a source of ours:
# BUILD/FOLDER/CMakeFiles/TARGET.dir/PATH.o was compiled from FOLDER/PATH.
objects_by_layer() {
  local build=$1 object relative folder source
  while IFS= read -r object; do
    relative=${object#"$build"/}
    folder=${relative%%/CMakeFiles/*}
    source=${relative#*/CMakeFiles/*.dir/}
    [ "$folder" = "$relative" ] && folder=""
    source=${folder:+$folder/}${source%.o}
    [ -f "$source" ] || continue
    echo "$(layer_of "$source") $object $source"
  done < <(find "$build" -path '*/CMakeFiles/*.dir/*' -name '*.o' -not -path '*/_deps/*' | sort)
}

check_calls() {
  local build=$1 listing definitions
  listing=$(mktemp)
  definitions=$(mktemp)
  objects_by_layer "$build" >"$listing"
  # Strong definitions, as "symbol layer"; a symbol defined in two layers is
  # shared code (an inline function, a template) and is nobody's.
  while read -r layer object _; do
    nm --defined-only "$object" 2>/dev/null |
      awk -v layer="$layer" '$2 ~ /^[TDBRS]$/ { print $3, layer }'
  done <"$listing" | sort -u |
    awk '{ n[$1]++; l[$1] = $2 } END { for (s in n) if (n[s] == 1) print s, l[s] }' |
    sort >"$definitions"
  while read -r layer object source; do
    [ "$(below "$layer")" = "*" ] && continue
    while read -r symbol owner; do
      if ! may_use "$layer" "$owner"; then
        echo "$source: uses $(c++filt "$symbol"), defined in $owner/, which is not below it"
        status=1
      fi
    done < <(nm -u "$object" 2>/dev/null | awk '{ print $NF }' | sort -u | join - "$definitions")
  done <"$listing"
  rm -f "$listing" "$definitions"
}

check_includes
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
  check_calls "$build"
fi

if [ $status -eq 0 ]; then
  echo "check-layers: every include${1:+ and every call} points down"
fi
exit $status
