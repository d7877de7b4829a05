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

# Two links in each directory to the next: walked by every path, this
# would be 2^8 times the one real file; each directory is walked once.
for level in 0 1 2 3 4 5 6 7; do
  write "chain/$level/f$level.c" "int f$level;\n"
  ln -s "../$((level + 1))" "$root/chain/$level/x"
  ln -s "../$((level + 1))" "$root/chain/$level/y"
done
write chain/8/last.c 'int last;\n'

# A name outside code page 1252, and one inside it but not ASCII: the
# reports' UTF-8 must be the Linux program's.
write $'names/caf\303\251.c' '// caf\303\251\nint x;\n'
write $'names/sub/\303\274ber.h' 'int y;\n'
write "日本/a.c" 'int a;\n'
write "日本/b.h" '// b\n'

# Sources in name only: a FIFO (opening it must not wait for a writer), a
# link to a device that never ends and a link to nothing.
write special/real.c 'x\n'
mkfifo "$root/special/fifo.c"
ln -s /dev/zero "$root/special/zero.c"
ln -s nowhere "$root/special/dangling.c"

failures=0
cases=0
# A sed script run over the Linux program's output before the comparison,
# for what only differs by design (a name the ANSI code page cannot hold).
linux_sed=

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What the Windows program wrote, read as the Linux program would write it.
# In JSON a backslash is written doubled, and a lone one begins an escape
# (\" or \u001b): with a second argument "json", only the pair is a
# separator.
normalise() {
  local separator='s#\\#/#g'
  [ "${2:-}" = json ] && separator='s#\\\\#/#g'
  sed -e 's/\r$//' -e "$separator" -e 's#Z:/#/#g' "$1"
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
# on drive Z:, and an argument marked "@keep@" as it is. Both must exit with
# $want (0 unless the case sets it).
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
  [ "$status" -eq "${want:-0}" ] || fail "$name: Linux exit code $status"
  status=0
  (cd "$root/$dir" && timeout 120 wine "$windows" "${winargs[@]}" >"$work/w.out" 2>"$work/w.err") || status=$?
  [ "$status" -eq "${want:-0}" ] || fail "$name: Windows exit code $status"
  local mode=text
  case " $* " in *" --format=json"*) mode=json ;; esac
  check_crlf "$work/w.out" "$name"
  check_crlf "$work/w.err" "$name"
  normalise "$work/w.out" "$mode" >"$work/w.out.n"
  normalise "$work/w.err" >"$work/w.err.n"
  [ -z "$linux_sed" ] || sed -i -e "$linux_sed" "$work/l.out" "$work/l.err"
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
# An unknown option ends the run before anything is written; every path
# named is counted, files under their directory's heading.
want=2 run_case tree -noheaders main.cpp
want=2 run_case tree main.cpp -x
run_case "" tree tree/sub
run_case "" tree/sub/list.c tree/dir.cpp
want=1 run_case "" tree/notes.txt tree/sub
run_case "" empty /s
run_case "" empty /v
run_case "" order /v
run_case "" bytes /s /v
run_case bytes /n
run_case "" loops /s
run_case "" chain /s
run_case "" special
# The options beyond the classic ones, in the same run over the same tree.
run_case "" tree /s --format=json
run_case "" bytes /s --format=jsonl --exact
run_case "" names /s --format=json
run_case "" tree /s --by-directory
run_case "" @keep@tree /s /v --exclude=sub '--exclude=*.h'
run_case "" bytes /s --exact --if0
run_case "" chain /s --max-depth=2 --by-language

# With no path given in a current directory the ANSI code page cannot
# name, the walk goes by its UTF-16 name: the text report prints "?" for
# each character the code page cannot hold, JSON the name itself.
linux_sed='s#/日本#/??#'
run_case 日本
linux_sed=
run_case 日本 /s --format=json

# Names and corners of the file system that the ANSI calls lost or doubled,
# one case each. Text reports print a name in the ANSI code page (1252
# here), "?" for each character it lacks; JSON has the name itself.
to_code_page='s#ā#?#g; s#日#?#g; s#本#?#g; s#−#?#g'

# ā is no character of code page 1252, whose best fit for it is "a": each
# file and directory is counted once under its own name, and a path named
# on the command line is the one opened.
write rows/1/a.c 'int a;\n'
write rows/1/ā.c 'int b;\n// b\n'
write rows/1/a/x.c 'int x;\n'
write rows/1/ā/y.c '// y\n'
linux_sed=$to_code_page
run_case rows/1 /s /v
run_case rows/1 ā
linux_sed=
run_case rows/1 /s --format=json
# --output names the file it replaces: a.json stays as it was.
cases=$((cases + 1))
printf 'old\n' >"$root/rows/1/a.json"
(cd "$root/rows/1" && timeout 120 wine "$windows" . --format=json --output=ā.json) ||
  fail "row 1 --output: exit code $?"
[ "$(cat "$root/rows/1/a.json")" = old ] || fail "row 1 --output: a.json was replaced"
grep -q '"start":"\."' "$root/rows/1/ā.json" 2>/dev/null ||
  fail "row 1 --output: no report in ā.json"
rm -f "$root/rows/1/a.json" "$root/rows/1/ā.json"

# Names no ANSI code page has all of: counted, never passed over.
write rows/2/x日本.c 'int x;\n'
write rows/2/dir日本/a.c '// a\n'
write rows/2/−.h 'int m;\n'
linux_sed=$to_code_page
run_case rows/2 /s /v
run_case rows/2 dir日本
linux_sed=
run_case rows/2 /s --format=jsonl

# Ignore files and lists are UTF-8, as git writes them; a list in the ANSI
# code page is read in it, line by line, where a line is no UTF-8.
write rows/3/.gitignore 'café/\n日本/\n'
write rows/3/café/a.c 'int a;\n'
write rows/3/日本/b.c 'int b;\n'
write rows/3/keep.c 'int k;\n'
run_case rows/3 /s --gitignore
printf 'café.c\0' >"$work/list0.utf8"
printf 'caf\351.c\0' >"$work/list0.ansi"
write rows/3/café.c '// c\n'
cases=$((cases + 1))
(cd "$root/rows/3" && "$linux" --files0-from="$work/list0.utf8" >"$work/l.out") ||
  fail "row 3 list: Linux exit code $?"
for list in utf8 ansi; do
  (cd "$root/rows/3" && timeout 120 wine "$windows" \
    --files0-from="Z:${work//\//\\}\\list0.$list" >"$work/w.out") ||
    fail "row 3 list ($list): Windows exit code $?"
  normalise "$work/w.out" | diff -u --label linux --label windows \
    <(sed -e "$to_code_page" "$work/l.out") - ||
    fail "row 3 list ($list): standard output differs"
done

# Another process holds the old report open: with FILE_SHARE_DELETE it may
# be replaced in one step (wine does), without it not at all. Either way
# the report there is whole, old or new, and nothing is left beside it.
hold=${TALLIM_HOLD_FILE:-$PWD/build/windows-i686/tests/hold_file.exe}
if [ -f "$hold" ]; then
  mkdir -p "$root/rows/4"
  write rows/4/a.c 'int a;\n'
  for share in rwd rw; do
    cases=$((cases + 1))
    printf 'old\n' >"$root/rows/4/report.txt"
    rm -f "$work/held" "$work/hold.in"
    mkfifo "$work/hold.in"
    (cd "$root/rows/4" && wine "$hold" report.txt "$share" <"$work/hold.in" >"$work/held") &
    holder=$!
    exec 9>"$work/hold.in"
    for _ in $(seq 100); do
      grep -q held "$work/held" 2>/dev/null && break
      sleep 0.1
    done
    status=0
    (cd "$root/rows/4" && timeout 120 wine "$windows" a.c --output=report.txt \
      2>"$work/w.err") || status=$?
    exec 9>&-
    wait "$holder" || fail "row 4 ($share): the holder failed"
    now=$(tr -d '\r' <"$root/rows/4/report.txt" 2>/dev/null || true)
    if [ "$status" -eq 0 ]; then
      [ "$share" = rwd ] || fail "row 4 ($share): replaced a file held without FILE_SHARE_DELETE"
      case $now in *"1 file(s) processed."*) ;; *) fail "row 4 ($share): the new report is not whole" ;; esac
    else
      [ "$now" = old ] || fail "row 4 ($share): exit $status and the old report is gone"
      grep -qx $'tallim: write error: report.txt: .\\+\r' "$work/w.err" ||
        fail "row 4 ($share): the reason is not given: $(cat "$work/w.err")"
    fi
    left=$(find "$root/rows/4" -mindepth 1 ! -name a.c ! -name report.txt)
    [ -z "$left" ] || fail "row 4 ($share): left beside the report: $left"
  done
else
  echo "row 4 skipped: no $hold (the windows-i686 build makes it)" >&2
fi

# The environment is UTF-16 too: a global excludes file in a folder outside
# the code page is found.
write rows/3/env/a.c 'int a;\n'
write rows/3/env/b.h 'int b;\n'
mkdir -p "$work/日本cfg/git"
printf '*.h\n' >"$work/日本cfg/git/ignore"
XDG_CONFIG_HOME=$work/日本cfg run_case rows/3/env /s --gitignore

# A device named by --output is written to directly.
cases=$((cases + 1))
mkdir -p "$root/rows/5"
for device in NUL nul.json; do
  (cd "$root/rows/5" && timeout 120 wine "$windows" --output=$device \
    >"$work/w.out" 2>"$work/w.err") || fail "row 5 --output=$device: exit code $?"
  if [ -s "$work/w.out" ] || [ -s "$work/w.err" ]; then
    fail "row 5 --output=$device: something was printed"
  fi
done
[ -z "$(ls -A "$root/rows/5")" ] || fail "row 5: a file was made: $(ls -A "$root/rows/5")"

# The reason given is the text of the error that happened.
want=1 run_case "" tree --output=empty
cases=$((cases + 1))
(cd "$root" && "$linux" tree >&- 2>"$work/l.err") && fail "closed stdout: Linux exit code 0"
(cd "$root" && timeout 120 wine "$windows" tree >&- 2>"$work/w.err") &&
  fail "closed stdout: Windows exit code 0"
normalise "$work/w.err" | diff -u --label linux --label windows "$work/l.err" - ||
  fail "closed stdout: standard error differs"

# The report's own temporary file is never counted, known by its identity.
write rows/11/a.c 'int a;\n'
cases=$((cases + 1))
(cd "$root/rows/11" && "$linux" . /s --ext=tmp --format=csv --output=r.csv) ||
  fail "row 11: Linux exit code $?"
mv "$root/rows/11/r.csv" "$work/l.csv"
(cd "$root/rows/11" && timeout 120 wine "$windows" . /s --ext=tmp --format=csv \
  --output=r.csv) || fail "row 11: Windows exit code $?"
sed -e 's#\\#/#g' -e 's#Z:/#/#g' "$root/rows/11/r.csv" | cmp -s "$work/l.csv" - ||
  fail "row 11: the reports differ: $(cat "$root/rows/11/r.csv")"

# Links, known as links without a reparse tag too, are passed over under
# --no-follow.
write rows/7/real.c 'int r;\n'
write rows/7-target/t.c 'int t;\n'
ln -s real.c "$root/rows/7/link.c"
ln -s ../7-target "$root/rows/7/dirlink"
run_case rows/7 /s --no-follow

# Two tmpfs mounts: wine gives both roots volume serial 0 and file index
# 1. Only root can mount them.
if [ "$(id -u)" -eq 0 ] && mkdir -p "$root/rows/8/m1" "$root/rows/8/m2" &&
  mount -t tmpfs tallim-m1 "$root/rows/8/m1" 2>/dev/null; then
  if mount -t tmpfs tallim-m2 "$root/rows/8/m2" 2>/dev/null; then
    write rows/8/m1/a.c 'int a;\n'
    write rows/8/m2/b.c 'int b;\n// b\n'
    run_case rows/8 /s
    umount "$root/rows/8/m2"
  else
    echo "row 8 skipped: a second tmpfs could not be mounted" >&2
  fi
  umount "$root/rows/8/m1"
else
  echo "row 8 skipped: mounting tmpfs needs root" >&2
fi

# Names with a trailing dot or space are themselves.
write "rows/9/sub/a.c" 'int a;\n'
write "rows/9/sub./b.c" 'int b;\n'
write "rows/9/sub /c.c" 'int c;\n'
write "rows/9/d. /e.c" 'int e;\n'
write "rows/9/f.c." 'int f;\n'
run_case rows/9 /s

# Reserved device names inside the tree are files and directories.
write rows/10/CON.c 'int c;\n'
write 'rows/10/conin$.c' '// c\n'
write rows/10/aux/a.c 'int a;\n'
write rows/10/con/nul.h 'int n;\n'
run_case rows/10 /s /v

# A list of files as a Windows user writes one (backslashes, CR LF): the
# same files counted under the same headings as the Linux program's list.
# Both fail the run for the named source that is missing, each with its
# system's own reason.
cases=$((cases + 1))
printf 'tree/main.cpp\ntree/sub/list.c\ntree/none.c\ntree/notes.txt\ntree/sub\n' \
  >"$work/list.l"
sed -e 's#/#\\#g' -e 's/$/\r/' "$work/list.l" >"$work/list.w"
status=0
(cd "$root" && "$linux" --files-from="$work/list.l" >"$work/l.out" 2>"$work/l.err") ||
  status=$?
[ "$status" -eq 1 ] || fail "file list: Linux exit code $status"
status=0
(cd "$root" && timeout 120 wine "$windows" --files-from="Z:${work//\//\\}\\list.w" \
  >"$work/w.out" 2>"$work/w.err") || status=$?
[ "$status" -eq 1 ] || fail "file list: Windows exit code $status"
check_crlf "$work/w.out" "file list"
normalise "$work/w.out" | diff -u --label linux --label windows "$work/l.out" - ||
  fail "file list: standard output differs"
normalise "$work/w.err" | sed 's#^\(tree/none\.c: \).\+#\1(reason)#' |
  diff -u --label linux --label windows \
    <(sed 's#^\(tree/none\.c: \).\+#\1(reason)#' "$work/l.err") - ||
  fail "file list: standard error differs"

# A start directory with a trailing space: Windows takes "tree " for "tree"
# when asked whether it is a directory, but cannot list it. The user named
# it, so the run ends before anything is written, and nothing is counted.
cases=$((cases + 1))
status=0
(cd "$root" && timeout 120 wine "$windows" "tree " /s >"$work/w.out" 2>"$work/w.err") ||
  status=$?
[ "$status" -eq 2 ] || fail "trailing space: exit code $status"
check_crlf "$work/w.err" "trailing space"
normalise "$work/w.err" >"$work/w.err.n"
if ! grep -qx 'tallim: tree : .\+' "$work/w.err.n" ||
  [ "$(wc -l <"$work/w.err.n")" -ne 1 ]; then
  fail "trailing space: standard error is not one line:"
  cat "$work/w.err.n" >&2
fi
[ ! -s "$work/w.out" ] || fail "trailing space: something was written"

# Where every "/" begins an option, a word longer than the option it starts
# like names none.
cases=$((cases + 1))
status=0
(cd "$root" && timeout 120 wine "$windows" tree /noheaders >"$work/w.out" 2>"$work/w.err") ||
  status=$?
[ "$status" -eq 2 ] || fail "/noheaders: exit code $status"
[ "$(normalise "$work/w.err")" = "tallim: unknown option '/noheaders' (did you mean /noheader?)" ] ||
  fail "/noheaders: standard error is $(cat "$work/w.err")"
[ ! -s "$work/w.out" ] || fail "/noheaders: something was written"

# CSV lines end in CR LF on every system. Standard output is a text stream
# here, which adds the CR itself: the report must not add one of its own.
cases=$((cases + 1))
(cd "$root" && "$linux" tree /s --format=csv >"$work/l.out") ||
  fail "csv: Linux exit code $?"
(cd "$root" && timeout 120 wine "$windows" tree /s --format=csv >"$work/w.out") ||
  fail "csv: Windows exit code $?"
sed -e 's#\\#/#g' "$work/w.out" >"$work/w.out.n"
if ! cmp -s "$work/l.out" "$work/w.out.n"; then
  fail "csv: the report differs (RFC 4180: every record ends in CR LF)"
  diff -u --label linux --label windows "$work/l.out" "$work/w.out.n" >&2 || true
fi
# The same report through --output: the bytes standard output gets.
cases=$((cases + 1))
(cd "$root" && timeout 120 wine "$windows" tree /s --format=csv \
  "--output=Z:${work//\//\\}\\out.csv" >/dev/null) ||
  fail "output file: exit code $?"
cmp -s "$work/out.csv" "$work/w.out" ||
  fail "output file: its bytes are not those of standard output"

# Paths longer than MAX_PATH - 1 characters: what is inside a tree is
# opened by "\\?\" paths, which have no such bound, so every file is
# counted, as on Linux.
a=$(printf 'a%.0s' {1..100})
b=$(printf 'b%.0s' {1..100})
c=$(printf 'c%.0s' {1..152})
d=$(printf 'd%.0s' {1..100})
z=$(printf 'z%.0s' {1..60})
write "long/$a/$b/f.c" 'int f;\n'
write "long/$a/$b/$z.c" 'int z;\n'
write "long/$a/$b/$d/g.c" 'int g;\n'
mkdir -p "$root/long/$a/$c"
run_case "" long /s

# Code page 932, where 表 (95 5C) and 予 (97 5C) end in the byte of "\": the
# same tree counted alike, in a Japanese locale made for wine here (wine
# takes its ANSI code page from the locale). The output is read as CP932
# first, so that no second byte passes for a backslash.
mkdir -p "$work/locale"
if command -v iconv >/dev/null &&
  localedef --no-archive -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8"; then
  write "dbcs/表/a.c" 'int a;\n// a\n'
  write "dbcs/表/表/b.h" '/* b */\n'
  write "dbcs/予/c.cpp" '\n'
  write "dbcs/表表.c" 'int d;\n'
  write "dbcs/予/e.表" 'int e;\n'
  # Patterns and extensions ending in 0x5C in the code page match: inside,
  # they are UTF-8, as the names are.
  for patterns in "" "--exclude=*表* --ext=表"; do
    cases=$((cases + 1))
    # shellcheck disable=SC2086 # the patterns are words
    (cd "$root" && "$linux" dbcs /s /v $patterns >"$work/l.out" 2>"$work/l.err") ||
      fail "code page 932 $patterns: Linux exit code $?"
    # shellcheck disable=SC2086
    (cd "$root" && LOCPATH=$work/locale LC_ALL=ja_JP.UTF-8 \
      timeout 120 wine "$windows" dbcs /s /v $patterns >"$work/w.out" 2>"$work/w.err") ||
      fail "code page 932 $patterns: Windows exit code $?"
    for stream in out err; do
      iconv -f CP932 -t UTF-8 "$work/w.$stream" >"$work/w.$stream.u"
      normalise "$work/w.$stream.u" >"$work/w.$stream.n"
      diff -u --label linux --label windows \
        "$work/l.$stream" "$work/w.$stream.n" ||
        fail "code page 932 $patterns: standard $stream differs"
    done
  done
else
  fail "code page 932: no ja_JP locale could be made (apt-get install locales)"
fi

# --rev, --diff and --history: git cannot run under wine, so the Windows program starts
# a stand-in git.exe from the PATH that replays what the real git wrote to
# the Linux program, which runs first, through tests/git_recorder.py.
standin=${TALLIM_GIT_STANDIN:-$PWD/build/windows-i686/git-standin}
if [ -f "$standin/git.exe" ] && command -v git >/dev/null &&
  command -v python3 >/dev/null; then
  repo=$root/repo
  mkdir -p "$repo"
  g() { git -C "$repo" -c user.name=t -c user.email=t@t "$@"; }
  g init -q
  write repo/main.c 'int a;\n/* one\n   two */\n\nint b; // c\n'
  write repo/src/util.h '#pragma once\r\nint f(void);\r\n'
  write repo/src/deep/x.cs '// x\nclass X { }\n'
  write repo/notes.txt 'not counted\n'
  ln -s main.c "$repo/link.c"
  g add -A && g commit -qm one
  write repo/main.c 'int a;\n/* one\n   two\n   three */\nint b;\n'
  g mv src/util.h src/tools.h
  write repo/src/new.cpp '/*\n * new\n */\nint n;\n'
  g rm -q src/deep/x.cs
  g add -A && g commit -qm two
  write repo/src/new.cpp '/*\n * new\n */\nint n;\nint m;\n'
  g add -A && g commit -qm three
  recorder=$work/recorder
  mkdir -p "$recorder" "$work/recording"
  ln -s "$PWD/tests/git_recorder.py" "$recorder/git"
  TALLIM_REAL_GIT=$(command -v git)
  export TALLIM_REAL_GIT TALLIM_GIT_RECORDING=$work/recording
  saved_path=$PATH
  export PATH=$recorder:$PATH WINEPATH="Z:${standin//\//\\}"
  run_case repo --rev=HEAD~1 /s /v
  run_case repo --rev=HEAD /s --format=json --by-directory
  run_case repo/src --rev=HEAD~2 /s --by-language
  run_case repo --diff=HEAD~2..HEAD /v --by-directory --by-language
  # CSV rows end in CR LF on both: the Linux ones are read as the
  # Windows ones are.
  linux_sed='s/\r$//' run_case repo --diff=HEAD~2..HEAD --format=csv
  run_case repo --diff=HEAD~1...HEAD --format=jsonl
  want=2 run_case repo --rev=nothing-such
  run_case repo --history /s --by-language
  run_case repo/src --history=HEAD~2..HEAD /s --format=jsonl
  run_case repo --history /s --format=svg
  export PATH=$saved_path
  unset WINEPATH TALLIM_GIT_RECORDING
else
  fail "--rev under wine: no git stand-in (build the windows-i686 tests), git or python3"
fi

# The banner's version comes from the program in memory, so it holds where
# the program's own path cannot be had through the ANSI calls: a folder
# outside the code page, and one past MAX_PATH.
deep=$work/$(printf 'p%.0s' {1..120})/$(printf 'q%.0s' {1..120})
for folder in "$work/日本" "$deep"; do
  cases=$((cases + 1))
  mkdir -p "$folder"
  cp "$windows" "$folder/tallim.exe"
  banner=$(cd "$root" && timeout 120 wine "$folder/tallim.exe" /h |
    head -n 1 | tr -d '\r')
  [ "$banner" = "Tallimer - Version 1.00 (build 3.1)" ] ||
    fail "run from ${#folder}-byte folder: banner is '$banner'"
done

# The oldest Windows the imports allow is Vista (GetTickCount64, from the
# thread library): the PE header must not promise less.
if command -v i686-w64-mingw32-objdump >/dev/null; then
  cases=$((cases + 1))
  header=$(i686-w64-mingw32-objdump -p "$windows" |
    awk '$1 ~ /^M(aj|in)or(OSystem|Subsystem)Version$/ {printf "%s ", $2}')
  [ "$header" = "6 0 6 0 " ] ||
    fail "PE header gives OS and subsystem versions $header, not 6.0"
fi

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
