#!/usr/bin/env bash
# The README's first command: the point-of-sale demo on a virtual display.
# See tools/demo.sh (--bridge: the scene through xel-bridge, with its page).
exec "$(dirname "$0")/../tools/demo.sh" "$@"
