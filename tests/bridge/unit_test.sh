#!/bin/sh
# The bridge's systemd unit: systemd reads it without complaint, and its
# sandbox rates 2.5 or better on systemd-analyze's exposure scale (0 is the
# best, 10 the worst; a unit with no sandbox rates 9.6).
# Ends with 77 (skipped) without systemd-analyze.
#
#   unit_test.sh SOURCE_DIR
set -eu
command -v systemd-analyze >/dev/null || { echo "skipped: systemd-analyze is missing"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unit="$scratch/xel-bridge.service"
sed 's|@XEL_BRIDGE@|/usr/bin/xel-bridge|' "$1/tools/bridge/xel-bridge.service" >"$unit"
systemd-analyze security --offline=true --threshold=25 "$unit" >"$scratch/security" 2>&1 || {
  grep -E 'Overall|✗' "$scratch/security"
  echo "FAIL: the unit's exposure is above 2.5"
  exit 1
}
grep Overall "$scratch/security"
