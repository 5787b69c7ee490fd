#!/usr/bin/env bash
# Makes the Debian package build/packages/xel01500_<version>_<arch>.deb from the
# default build (preset "default", built first; package preset "deb"). Install
# it with: sudo apt-get install ./build/packages/xel01500_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j"${XEL_JOBS:-$(nproc)}"
cpack --preset deb
