#!/usr/bin/env bash
# End-to-end runs of tallim.exe under wine. Each case runs the Linux program
# and the Windows program over the same tree with the same arguments; once
# the Windows output's CR LF is read as LF, "\" as "/" and the Z: drive as
# the root, the two must be the same, byte for byte. Cases that only Windows
# has (the MAX_PATH bound) are compared with the text they must give.
#
# Needs build/default/tallim and build/windows-i686/tallim.exe (or
# TALLIM_LINUX and TALLIM_WINDOWS), and wine with a ready prefix.
set -euo pipefail
cd "$(dirname "$0")/.."

linux=${TALLIM_LINUX:-$PWD/build/default/tallim}
windows=${TALLIM_WINDOWS:-$PWD/build/windows-i686/tallim.exe}
for program in "$linux" "$windows"; do
  [ -x "$program" ] || [ -f "$program" ] || {
    echo "missing $program" >&2
    exit 1
  }
done
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d /tmp/tallim-win-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"

# write <relative path> <printf format>: a file with exactly those bytes.
write() {
  mkdir -p "$(dirname "$root/$1")"
  printf "$2" >"$root/$1"
}

# The tree most cases walk, as in the Linux end-to-end tests.
write tree/main.cpp '#include <stdio.h>\n\n// entry\nint main() {\n  /* say\n   * hi\n   */\n  return 0;\n}\n'
write tree/util.h '#pragma once\r\nint f(void);\r\n'
write tree/notes.txt 'not counted\n'
write tree/dir.cpp/b.hpp 'x\n'
write tree/sub/list.c '/* list */\nint x;'
write tree/sub/deep/a.cs ''
mkdir -p "$root/empty"
for name in _u.c Z.c b2.c B.c a.c; do write "order/$name" "// $name\n"; done

# The bytes the text-mode read cares about, so that both programs are seen
# to count them alike. No names such as nul.cs or aux.c: wine, and Windows
# before 11, open a device for those.
write bytes/crlf.c 'int a;\r\n// c\r\n\r\n/*\r\n */\r\n'
write bytes/lonecr.c 'int a;\rint b;\n// x\r\n'
write bytes/eof.c 'int a;\n\032// not counted\nint b;\n'
write bytes/bom.cpp '\357\273\277// first\nint x;\n'
write bytes/zeros.cs 'int a;\000// hidden\n//\000x\n'
write bytes/crbeforeeof.c 'a\r\032b\n'
write bytes/crcrlf.c 'a\r\r\nb\r\r\r\n'
write bytes/nofinal.h 'int z;'
write "bytes/with space.c" '/**/\n'
write bytes/UPPER.CPP '/*\n * x\n */\n'
write bytes/.c '\n'
write bytes/sub.c/inner.cxx 'int i;\n'
{
  head -c 2047 /dev/zero | tr '\0' x
  printf '\n/*'
  head -c 5000 /dev/zero | tr '\0' y
  printf '\n*/\n'
} >"$root/bytes/long.c"

# A directory link back up the tree: the walk must report it and go on.
write loops/a/x.c 'int x;\n'
mkdir -p "$root/loops/a/b"
write loops/other/y.c '// y\n'
ln -s ../.. "$root/loops/a/b/loop"
ln -s ../other "$root/loops/a/link"

# Sources in name only: a FIFO (opening it must not wait for a writer), a
# link to a device that never ends and a link to nothing.
write special/real.c 'x\n'
mkfifo "$root/special/fifo.c"
ln -s /dev/zero "$root/special/zero.c"
ln -s nowhere "$root/special/dangling.c"

failures=0
cases=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What the Windows program wrote, read as the Linux program would write it.
normalise() {
  sed -e 's/\r$//' -e 's#\\#/#g' -e 's#Z:/#/#g' "$1"
}

# Standard output and standard error are text streams: every line ends in
# CR LF, and no CR comes doubled before it.
check_crlf() {
  if grep -qv $'\r$' "$1" || grep -q $'\r\r$' "$1"; then
    fail "$2: a line of $(basename "$1") does not end in exactly CR LF"
  fi
}

# run_case <directory below the root> <argument>...: both programs, compared.
# The Windows program gets each path with backslashes, "@root@" as the root
# on drive Z:, and an argument marked "@keep@" as it is.
run_case() {
  local dir=$1
  shift
  local name="in ${dir:-.}: ${*:-no arguments}"
  local winargs=() arg
  for arg in "$@"; do
    case $arg in
      /* | -*) winargs+=("$arg") ;;
      @root@*) winargs+=("Z:${root//\//\\}${arg#@root@}") ;;
      @keep@*) winargs+=("${arg#@keep@}") ;;
      *) winargs+=("${arg//\//\\}") ;;
    esac
  done
  local linuxargs=("${@//@root@/$root}")
  linuxargs=("${linuxargs[@]#@keep@}")
  cases=$((cases + 1))
  local status=0
  (cd "$root/$dir" && "$linux" "${linuxargs[@]}" >"$work/l.out" 2>"$work/l.err") || status=$?
  [ "$status" -eq 0 ] || fail "$name: Linux exit code $status"
  status=0
  (cd "$root/$dir" && timeout 120 wine "$windows" "${winargs[@]}" >"$work/w.out" 2>"$work/w.err") || status=$?
  [ "$status" -eq 0 ] || fail "$name: Windows exit code $status"
  check_crlf "$work/w.out" "$name"
  check_crlf "$work/w.err" "$name"
  normalise "$work/w.out" >"$work/w.out.n"
  normalise "$work/w.err" >"$work/w.err.n"
  diff -u --label linux --label windows "$work/l.out" "$work/w.out.n" ||
    fail "$name: standard output differs"
  diff -u --label linux --label windows "$work/l.err" "$work/w.err.n" ||
    fail "$name: standard error differs"
}

run_case tree
run_case "" tree /s
run_case "" tree/ --subdir
run_case "" ./tree -s
# Windows takes "/" between the parts of a path as well.
run_case "" @keep@tree/sub /s
run_case "" @keep@./tree/ /s
run_case "" @root@/tree /s
run_case "" /v tree
run_case "" tree /N /s /verbose
for help in "/?" "-?" /h -HELP /He / - --help --; do
  run_case tree "$help" /s
done
run_case tree /v /h
run_case "" /v /v tree/sub/deep
run_case tree /helpme -noheaders main.cpp nothere -x
run_case "" tree tree/sub
run_case "" empty /s
run_case "" empty /v
run_case "" order /v
run_case "" bytes /s /v
run_case bytes /n
run_case "" loops /s
run_case "" special

# Only on Windows: paths longer than MAX_PATH - 1 characters. Each entry
# whose joined path would not fit, and each directory whose listing pattern
# would not fit, is passed over with one line on standard error; the rest of
# the walk goes on.
a=$(printf 'a%.0s' {1..100})
b=$(printf 'b%.0s' {1..100})
c=$(printf 'c%.0s' {1..152})  # long\a\c is 258 characters: "\*" overflows
d=$(printf 'd%.0s' {1..100})
z=$(printf 'z%.0s' {1..60})
write "long/$a/$b/f.c" 'int f;\n'
write "long/$a/$b/$z.c" 'int z;\n'
write "long/$a/$b/$d/g.c" 'int g;\n'
mkdir -p "$root/long/$a/$c"
cases=$((cases + 1))
(cd "$root" && timeout 120 wine "$windows" long /s >"$work/w.out" 2>&1) ||
  fail "long paths: exit code $?"
check_crlf "$work/w.out" "long paths"
# The system's own text for the error, as this wine gives it.
reason=$(normalise "$work/w.out" | sed -n "s#^\.long/$a/$b/$z\.c: ##p")
[ -n "$reason" ] || reason="(no reason given)"
{
  printf 'Tallimer - Version 1.00 (build 3.1)\n'
  printf 'Counts the code and comment lines in C/C++/C# source files.\n'
  printf 'Free software under the MIT License.\n\n'
  printf '> Process files in sub-directories\n\n\n'
  printf 'Processing path: long\n\n\n\n'
  printf 'Processing path: long/%s\n\n\n\n' "$a"
  printf 'Processing path: long/%s/%s\n\n.' "$a" "$b"
  printf 'long/%s/%s/%s.c: %s\n\n' "$a" "$b" "$z" "$reason"
  printf '\n\n'
  printf 'long/%s/%s/%s: %s\n\n' "$a" "$b" "$d" "$reason"
  printf 'long/%s/%s: %s\n\n' "$a" "$c" "$reason"
  printf 'Global Summary\n'
  printf -- '--------------------------------------------------------\n'
  printf '  Total number of lines:               1\n'
  printf '  Total number of lines of code:       1\n'
  printf '  Total number of empty lines:         0\n'
  printf '  Total number of comment lines:       0\n'
  printf '  Total number of empty comment lines: 0\n'
  printf -- '--------------------------------------------------------\n\n'
  printf '1 file(s) processed.\n\nDone.\n'
} >"$work/expected"
normalise "$work/w.out" | diff -u --label expected --label windows "$work/expected" - ||
  fail "long paths: output differs"

# The program file itself.
if command -v file >/dev/null; then
  description=$(file -b "$windows")
  case $description in
    "PE32 executable (console) Intel 80386"*) ;;
    *) fail "tallim.exe is $description" ;;
  esac
fi

echo "windows-e2e: $cases cases, $failures failed"
[ "$failures" -eq 0 ]
