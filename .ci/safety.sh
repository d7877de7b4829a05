#!/usr/bin/env bash
# CI for what the program must survive: the whole test suite under
# AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer,
# the hostile trees, the fuzzer for a minute from its seed corpus, clang-tidy
# and cppcheck.
# Runs after .ci/run has built and tested the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages.sh safety

# The ASan build leaves UBSan's vptr check out: it tells readable memory
# through a pipe, and in the descriptor cases of tests/walk_limits.sh, with
# no descriptor to be had, it reports a false "invalid vptr" and ends the
# run. Every other check of both stays on.
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --workflow --preset asan

# The counting may run on several threads: ThreadSanitizer watches the same
# tests and the hostile trees for data races.
echo "== tests under ThreadSanitizer"
cmake --workflow --preset tsan

echo "== hostile trees"
cmake --preset default >/dev/null
cmake --build --preset default
bash tests/hostile_trees.sh build/default/tallim
bash tests/hostile_trees.sh build/asan/tallim --sanitized
TSAN_OPTIONS=halt_on_error=1 bash tests/hostile_trees.sh build/tsan/tallim --sanitized

echo "== the walk where the system runs short"
bash tests/walk_limits.sh build/default/tallim
bash tests/walk_limits.sh build/asan/tallim --sanitized
TSAN_OPTIONS=halt_on_error=1 bash tests/walk_limits.sh build/tsan/tallim --sanitized

echo "== fuzzing the text-mode read and the classifier for 60 s"
cmake --preset fuzz
cmake --build --preset fuzz
# New inputs go to a scratch folder; the seed corpus in the repository stays
# as it is. A finding is left in build/fuzz/ as crash-<hash>.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
./build/fuzz/tallim_reader_fuzzer -max_total_time=60 -max_len=8192 \
  -timeout=10 -print_final_stats=1 -artifact_prefix=build/fuzz/ \
  "$scratch" fuzz/corpus/reader

echo "== fuzzing the exact lexer for 60 s"
mkdir -p "$scratch/exact"
./build/fuzz/tallim_exact_lexer_fuzzer -max_total_time=60 -max_len=8192 \
  -timeout=10 -print_final_stats=1 -artifact_prefix=build/fuzz/ \
  "$scratch/exact" fuzz/corpus/exact

echo "== fuzzing the ignore patterns for 60 s"
mkdir -p "$scratch/ignore"
./build/fuzz/tallim_ignore_fuzzer -max_total_time=60 -max_len=512 \
  -timeout=10 -print_final_stats=1 -artifact_prefix=build/fuzz/ \
  "$scratch/ignore" fuzz/corpus/ignore

echo "== clang-tidy"
run-clang-tidy -p build/asan -j "$(nproc)" -quiet "$PWD/(src|tests)/"
run-clang-tidy -p build/fuzz -quiet "$PWD/fuzz/"

echo "== cppcheck"
cppcheck -q -j "$(nproc)" --std=c++17 --language=c++ \
  --enable=warning,style,performance,portability \
  --library=googletest --library=posix --inline-suppr \
  --suppressions-list=.ci/cppcheck-suppressions.txt --error-exitcode=1 \
  -I src src tests fuzz

echo "== safety checks passed"
