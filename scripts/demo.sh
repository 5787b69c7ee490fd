#!/usr/bin/env bash
# The README's first command: the point-of-sale demo on a virtual display.
# See tools/demo.sh.
exec "$(dirname "$0")/../tools/demo.sh" "$@"
