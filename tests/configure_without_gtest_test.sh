#!/usr/bin/env bash
# Configures the project as on a machine without GoogleTest: the configure
# says so in one line, leaves the tests out and still builds the program,
# which runs.
#
# Usage: tests/configure_without_gtest_test.sh <source directory>
set -euo pipefail
source_dir=$1
work=$(mktemp -d /tmp/tallim-no-gtest-XXXXXX)
trap 'rm -rf "$work"' EXIT

if ! cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DTALLIM_BUILD_BENCHMARKS=OFF \
  >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAIL: the configure failed without GoogleTest"
  exit 1
fi
said=$(grep -c "GoogleTest not found" "$work/configure.log" || true)
if [ "$said" -ne 1 ]; then
  cat "$work/configure.log"
  echo "FAIL: the configure said $said times that GoogleTest is missing"
  exit 1
fi
tests=$(cd "$work/build" && ctest -N | sed -n 's/^Total Tests: //p')
if [ "$tests" != 0 ]; then
  echo "FAIL: $tests tests configured without GoogleTest"
  exit 1
fi
cmake --build "$work/build" --target tallim -j 4 >"$work/build.log" 2>&1 || {
  tail -20 "$work/build.log"
  echo "FAIL: the program did not build"
  exit 1
}
mkdir -p "$work/tree"
printf 'int x; // y\n' >"$work/tree/a.c"
out=$("$work/build/tallim" "$work/tree")
case $out in
  *"1 file(s) processed."*) echo "ok: built and counted without GoogleTest" ;;
  *) echo "FAIL: the program built without GoogleTest counted: $out"; exit 1 ;;
esac
