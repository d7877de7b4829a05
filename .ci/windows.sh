#!/usr/bin/env bash
# CI for the 32-bit Windows program: install the cross compiler and wine when
# they are missing, build with the windows-i686 presets, run the unit tests
# under wine through CTest, then the end-to-end comparison with the Linux
# build (which .ci/run has made by now).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages.sh windows

# One wine prefix for the whole run, made once here rather than by the first
# test that happens to start; one wine server kept up for every test.
export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d /tmp/tallim-wine.XXXXXX)
export WINEPREFIX
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineserver -p
wineboot -i

# GoogleTest is built from source here too: use every core.
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
  cmake --workflow --preset windows-i686
bash .ci/windows-e2e.sh
