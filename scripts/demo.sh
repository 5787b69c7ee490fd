#!/usr/bin/env bash
# The README's first command: the point-of-sale demo on a virtual display.
# Run as root on a fresh machine, it first installs what the build lacks
# (XEL_SKIP_DEPS=1: not). See tools/demo.sh (--bridge: the scene through
# xel-bridge, with its page; --fleet: a broker, three lanes and head office's
# page, which need everything install-deps.sh installs).
set -euo pipefail
here=$(dirname "$0")
if [ -z "${XEL_SKIP_DEPS:-}" ]; then
  if [ "${1:-}" = --fleet ]; then "$here/install-deps.sh"; else "$here/install-deps.sh" --demo; fi
fi
exec "$here/../tools/demo.sh" "$@"
