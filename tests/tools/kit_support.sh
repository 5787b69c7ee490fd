# Shell helpers for the install and kit tests (sourced): a scratch folder removed on exit,
# and runs of a host program against a fresh virtual display.
#
#   scratch=$(...)        set by kit_start; everything goes below it
#   fail MESSAGE          reports and ends the test
#   kit_start SOURCE_DIR  makes the scratch folder; examples=SOURCE_DIR/examples
#   c_host PREFIX         builds examples/c-host against PREFIX through
#                         pkg-config and runs it on a virtual display
#   on_display VDISPLAY ROW1 ROW2 HEX... -- PROGRAM ARGS...
#       starts VDISPLAY, runs PROGRAM ARGS... with @DEVICE@ among the ARGS
#       replaced by the display's device, and checks that it succeeded, that
#       the bytes the display received contain each HEX sequence ("87 C6"),
#       and that the display shows ROW1 and ROW2 (20 columns each) at the end.

scratch=
display_pid=
kit_cleanup() {
  if [ -n "$display_pid" ]; then
    kill "$display_pid" 2>/dev/null && wait "$display_pid" 2>/dev/null
  fi
  [ -n "$scratch" ] && rm -rf "$scratch"
}
trap kit_cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

kit_start() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/xel-kit-XXXXXX")
  examples=$1/examples
  warnings="-Wall -Wextra -Wpedantic -Werror"
  unset LD_LIBRARY_PATH
}

on_display() {
  vdisplay=$1
  want1=$2
  want2=$3
  shift 3
  hex_wanted=
  while [ "$1" != -- ]; do
    hex_wanted="$hex_wanted|$1"
    shift
  done
  shift
  out=$scratch/display.out
  hex=$scratch/display.hex
  rm -f "$out" "$hex"
  "$vdisplay" --plain --dump-on-exit --hex="$hex" --seconds 60 >"$out" 2>&1 &
  display_pid=$!
  device=
  for _ in $(seq 200); do
    device=$(head -n 1 "$out" 2>/dev/null || true)
    [ -n "$device" ] && break
    sleep 0.05
  done
  [ -n "$device" ] || fail "$vdisplay printed no device"

  for arg; do
    shift
    [ "$arg" = @DEVICE@ ] && arg=$device
    set -- "$@" "$arg"
  done
  "$@" >"$scratch/host.out" 2>&1 || { cat "$scratch/host.out" >&2; fail "$* failed"; }

  kill -TERM "$display_pid"
  wait "$display_pid" || fail "$vdisplay did not end cleanly"
  display_pid=
  row1=$(tail -n 2 "$out" | head -n 1)
  row2=$(tail -n 1 "$out")
  if [ "$row1" != "$want1" ] || [ "$row2" != "$want2" ]; then
    cat "$out" >&2
    fail "$1 left the display showing '$row1' / '$row2', not '$want1' / '$want2'"
  fi
  received=$(tr '\n' ' ' <"$hex")
  old_ifs=$IFS
  IFS='|'
  for sequence in $hex_wanted; do
    [ -n "$sequence" ] || continue
    case "$received" in
      *"$sequence"*) ;;
      *) IFS=$old_ifs; fail "$1: the display did not receive $sequence; it received $received" ;;
    esac
  done
  IFS=$old_ifs
}

# The C host, through pkg-config: "Promoção do dia" and "Pão de queijo"
# centered, in the display's code table PC850 (ç 87, ã C6).
c_host() {
  prefix=$1
  if ! command -v pkg-config >/dev/null; then
    echo "C host through pkg-config skipped: pkg-config is not installed"
    return
  fi
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
  flags=$(pkg-config --cflags --libs xel01500) || fail "pkg-config does not find xel01500 in $prefix"
  # shellcheck disable=SC2086 # the flags are words
  cc -std=c99 $warnings -o "$scratch/c_host" "$examples/c-host/main.c" $flags ||
    fail "the C host does not build with $flags"
  unset PKG_CONFIG_PATH
  on_display "$prefix/bin/xel-vdisplay" "Promoção do dia     " "   Pão de queijo    " \
    "1B 40" "50 72 6F 6D 6F 87 C6 6F 20" "50 C6 6F 20 64 65" -- "$scratch/c_host" @DEVICE@
}
