#!/usr/bin/env bash
# The README's first command: the point-of-sale demo on a virtual display.
# Run as root on a fresh machine, it first installs what the build lacks
# (XEL_SKIP_DEPS=1: not). See tools/demo.sh (--bridge: the scene through
# xel-bridge, with its page).
set -euo pipefail
here=$(dirname "$0")
[ -n "${XEL_SKIP_DEPS:-}" ] || "$here/install-deps.sh" --demo
exec "$here/../tools/demo.sh" "$@"
