#!/usr/bin/env bash
# Prints the 1,000 patterns of bench/select_bench.cc, one a line, for timing
# the program with them:
#
#   bash bench/thousand_excludes.sh > /tmp/excludes.txt
#   tallim TREE /s --exclude-from=/tmp/excludes.txt
#
# The mix: 400 names, 200 extensions, 100 anchored directories, 100 suffixes,
# 100 globs below tools/ and 100 bare-name globs.
set -euo pipefail
for ((i = 0; i < 1000; i++)); do
  case $((i % 10)) in
    0 | 1 | 2 | 3) echo "vendor$i" ;;
    4 | 5) echo "*.gen$i" ;;
    6) echo "/third_party/lib$i/" ;;
    7) echo "*.bak$i~" ;;
    8) echo "tools/**/out$i*.c" ;;
    9) echo "*_test$i.[ch]" ;;
  esac
done
