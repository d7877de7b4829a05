#!/usr/bin/env bash
# Prints 1,000 `--exclude` patterns, one a line, for timing the program with
# them:
#
#   bash bench/thousand_excludes.sh [FORM] > /tmp/excludes.txt
#   tallim TREE /s --exclude-from=/tmp/excludes.txt
#
# Without FORM: the mix of bench/select_bench.cc (400 names, 200 extensions,
# 100 anchored directories, 100 suffixes, 100 globs below tools/ and 100
# bare-name globs). With FORM, 1,000 patterns of that one form, none of which
# matches a file of the Linux tree, so that every run counts the same files
# and only the cost of asking is timed (bench/kernel.sh times each form):
#
#   names       vendor17            a bare name at any depth
#   extensions  *.gen17             the last extension
#   suffixes    *.bak17~            the end of the name
#   anchored    /third_party/lib17/ a path from the start directory
#   dir-tree    out17/**            everything below an anchored directory
#   any-dir     **/out17/*.c        a directory at any depth, then a glob
#   below-dir   tools/**/out17*.c   a glob at any depth below a directory
#   prefix      gen17x*             the start of the name
#   set         *_test17.[ch]       a bracket set
#   short-set   [jq]17[jq]*.[ch]    a set with no three plain bytes in a row
#   negations   !vendor17           re-includes (the last of the mix)
set -euo pipefail
form=${1:-mix}
case $form in
  mix | names | extensions | suffixes | anchored | dir-tree | any-dir | \
    below-dir | prefix | set | short-set | negations) ;;
  *)
    echo "thousand_excludes.sh: unknown form: $form" >&2
    exit 2
    ;;
esac
for ((i = 0; i < 1000; i++)); do
  case $form in
    names) echo "vendor$i" ;;
    extensions) echo "*.gen$i" ;;
    suffixes) echo "*.bak$i~" ;;
    anchored) echo "/third_party/lib$i/" ;;
    dir-tree) echo "out$i/**" ;;
    any-dir) echo "**/out$i/*.c" ;;
    below-dir) echo "tools/**/out$i*.c" ;;
    prefix) echo "gen${i}x*" ;;
    set) echo "*_test$i.[ch]" ;;
    short-set) echo "[jq]$i[jq]*.[ch]" ;;
    negations) echo "!vendor$i" ;;
    mix)
      case $((i % 10)) in
        0 | 1 | 2 | 3) echo "vendor$i" ;;
        4 | 5) echo "*.gen$i" ;;
        6) echo "/third_party/lib$i/" ;;
        7) echo "*.bak$i~" ;;
        8) echo "tools/**/out$i*.c" ;;
        9) echo "*_test$i.[ch]" ;;
      esac
      ;;
  esac
done
