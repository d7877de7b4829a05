#!/usr/bin/env bash
# CI for the 32-bit Windows program: install the cross compiler and wine when
# they are missing, build with the windows-i686 presets, run the unit tests
# under wine through CTest, then the end-to-end comparison with the Linux
# build (which .ci/run has made by now).
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686)
command -v wine >/dev/null || missing+=(wine)
dpkg -s wine32:i386 >/dev/null 2>&1 || missing+=(wine32:i386)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v file >/dev/null || missing+=(file)
if [ ${#missing[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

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
