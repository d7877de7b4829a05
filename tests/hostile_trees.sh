#!/usr/bin/env bash
# Runs the built program over trees made to break it, in a temporary folder,
# and checks that every run ends with exit code 0, the right global summary
# and file count, and the right messages on standard error:
#   - a tree 3,000 levels deep, deeper than a path may be;
#   - a directory link cycle (a/b/loop -> ../..);
#   - a FIFO, a link to /dev/zero, a dangling link, a link to itself and
#     links into /proc and /sys, named like sources;
#   - a 1 GiB file with no line feed, counted in flat memory;
#   - ignore files of 1 GiB of zeros and of one 300 MiB line;
#   - a file that grows while it is read;
#   - names with spaces, line feeds and bytes that are not UTF-8;
#   - an unreadable directory, an unreadable file and a directory that can
#     be listed but not entered;
#   - the same start directory with and without a trailing "/".
# Run as root, the program runs as nobody, so that permissions hold.
#
# Usage: tests/hostile_trees.sh <tallim> [--sanitized]
# --sanitized: the program carries sanitizers, whose shadow memory makes the
# peak-memory bound meaningless; that one check is left out.
set -euo pipefail

. "$(dirname "$0")/stress_common.sh"

# Peak resident memory allowed for the 1 GiB file: the reader keeps one block
# and one piece, whatever the file holds, however long its lines.
readonly kMaxPeakKiB=32768

work=$(mktemp -d /tmp/tallim-hostile-XXXXXX)
cleanup() {
  [ -n "${writer:-}" ] && kill "$writer" 2>/dev/null
  chmod -R u+rwx "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir "$work/out"
install -m 755 "$program" "$work/tallim"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi


# run NAME ARGS...: runs the program in the work folder; leaves out/NAME.out,
# out/NAME.err and out/NAME.status. A run that hangs is stopped after 5
# minutes and fails with status 124.
run() {
  local name=$1
  shift
  local status=0
  (cd "$work" && timeout 300 "${as_user[@]}" ./tallim "$@" \
    >"out/$name.out" 2>"out/$name.err") || status=$?
  echo "$status" >"$work/out/$name.status"
}

# The global summary of a run: lines code empty comment empty-comment files.
summary() {
  awk '
    /^Global Summary$/ { g = 1 }
    g && /Total number of lines:/ { l = $NF }
    g && /lines of code:/ { c = $NF }
    g && /empty lines:/ { e = $NF }
    g && /comment lines:/ && !/empty comment/ { m = $NF }
    g && /empty comment lines:/ { ec = $NF }
    / file\(s\) processed\.$/ { f = $1 }
    END { print l, c, e, m, ec, f }' "$work/out/$1.out"
}

# check NAME "lines code empty comment empty-comment files" STDERR
check() {
  local name=$1 want=$2 wantErr=$3
  local status got
  status=$(cat "$work/out/$name.status")
  got=$(summary "$name")
  local ok=1
  if [ "$status" != 0 ]; then
    fail "$name: exit code $status"
    ok=0
  fi
  if [ "$got" != "$want" ]; then
    fail "$name: summary '$got', expected '$want'"
    ok=0
  fi
  if ! printf '%s' "$wantErr" | cmp -s - "$work/out/$name.err"; then
    fail "$name: standard error differs:"
    head -c 2000 "$work/out/$name.err" | sed 's/^/  | /' >&2
    ok=0
  fi
  [ "$ok" = 1 ] && pass "$name ($got)"
  return 0
}

# A tree 3,000 levels deep, far past what a path may hold: each directory
# is opened through its parent, so every level is listed and every file
# counted, with nothing to report.
mkdir -p "$work/deep/e"
echo 'int top;' >"$work/deep/top.c"
echo '// last' >"$work/deep/e/last.c"
(
  cd "$work/deep"
  chunk=$(printf 'd/%.0s' $(seq 500))
  for _ in 1 2 3 4 5 6; do mkdir -p "$chunk" && cd "$chunk"; done
  echo 'int bottom;' >bottom.c
)
echo '// mid' >"$work/deep/$(printf 'd/%.0s' $(seq 1000))mid.c"
(
  cd "$work/deep/$(printf 'd/%.0s' $(seq 1000))"
  cd "$(printf 'd/%.0s' $(seq 1000))"
  echo 'int lost;' >lost.c
)
run deep deep /s
check deep "5 3 0 2 0 5" ""
headings=$(grep -c '^Processing path: ' "$work/out/deep.out" || true)
# The start, 3,000 levels of d, and e beside the first d.
if [ "$headings" != 3002 ]; then
  fail "deep: $headings directories listed, expected 3002"
fi

# A link back to the start directory from two levels down.
mkdir -p "$work/loops/a/b"
echo 'int x;' >"$work/loops/a/x.c"
echo '/* y */' >"$work/loops/a/b/y.c"
ln -s ../.. "$work/loops/a/b/loop"
run loops loops /s
check loops "2 1 0 1 0 2" $'loops/a/b/loop: Directory cycle, not entered\n\n'
run loops-slash loops/ /s
check loops-slash "2 1 0 1 0 2" $'loops/a/b/loop: Directory cycle, not entered\n\n'

# What cannot be read as a file, named like a source: passed over in silence,
# and nothing waits on the FIFO or reads /dev/zero for ever.
mkdir "$work/special"
echo 'int real;' >"$work/special/real.c"
mkfifo "$work/special/fifo.c"
ln -s /dev/zero "$work/special/zero.cpp"
ln -s nowhere "$work/special/dangling.h"
ln -s self.cs "$work/special/self.cs"
# The kernel's own views, which only look like files: the program's own
# memory, and a page map that says it is empty and reads on for ever. Not
# sources, passed over as devices are, by their file system.
ln -s /proc/self/mem "$work/special/mem.c"
ln -s /proc/self/pagemap "$work/special/pm.c"
ln -s /sys/kernel/mm/transparent_hugepage/enabled "$work/special/sys.h"
run special special /s
check special "1 1 0 0 0 1" ""

# 1 GiB without a line feed: one line, which streams through the reader.
# The file is sparse, so its first NUL ends the line's text: one line of code
# that leaves a block comment open.
mkdir "$work/big"
printf 'int x; /* open' >"$work/big/huge.c"
truncate -s 1G "$work/big/huge.c"
timed=("${as_user[@]}")
as_user=(/usr/bin/time -v -o "$work/out/big.time" "${timed[@]}")
run big big
as_user=("${timed[@]}")
check big "1 1 0 0 0 1" ""
peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/out/big.time")
elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$work/out/big.time")
echo "   1 GiB file: peak resident memory $peak KiB, $elapsed elapsed"
if [ "$sanitized" = 0 ] && [ "${peak:-999999}" -ge "$kMaxPeakKiB" ]; then
  fail "big: peak resident memory $peak KiB, limit $kMaxPeakKiB KiB"
fi

# Ignore files read as a stream of lines, each as a .gitignore the walk meets
# and as an --exclude-from file, with peak memory beside each:
#   - a sparse 1 GiB file (all NUL bytes, one line that can match nothing):
#     no pattern, in flat memory;
#   - a 300 MiB line: a list too large to keep, said in one line, and the
#     run goes on without it (its last line would have left a.c out).
mkdir -p "$work/ignore/zeros" "$work/ignore/long"
echo 'int a;' >"$work/ignore/zeros/a.c"
echo 'int a;' >"$work/ignore/long/a.c"
truncate -s 1G "$work/ignore/zeros/.gitignore"
{ head -c 300M /dev/zero | tr '\0' x; printf '\na.c\n'; } >"$work/ignore/long/.gitignore"
chmod 644 "$work"/ignore/*/.gitignore
for ignore in zeros long; do
  wantErr=""
  [ "$ignore" = long ] &&
    wantErr="ignore/$ignore/.gitignore: too many patterns to keep (over 64 MiB); left out"$'\n\n'
  for how in gitignore exclude-from; do
    args=(--exclude-from="ignore/$ignore/.gitignore")
    [ "$how" = gitignore ] && args=(--gitignore)
    name=ignore-$ignore-$how
    timed=("${as_user[@]}")
    # No git configuration of the user's: only the file under test is read.
    as_user=(/usr/bin/time -v -o "$work/out/$name.time" "${timed[@]}"
      env HOME=/nonexistent XDG_CONFIG_HOME=/nonexistent GIT_CONFIG_NOSYSTEM=1)
    run "$name" "ignore/$ignore" "${args[@]}"
    as_user=("${timed[@]}")
    check "$name" "1 1 0 0 0 1" "$wantErr"
    peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/out/$name.time")
    echo "   $name: peak resident memory $peak KiB"
    if [ "$sanitized" = 0 ] && [ "$ignore" = zeros ] &&
      [ "${peak:-999999}" -ge "$kMaxPeakKiB" ]; then
      fail "$name: peak resident memory $peak KiB, limit $kMaxPeakKiB KiB"
    fi
  done
done
rm -rf "$work/ignore"

# A file that grows while it is read: the reader stops at the size the file
# had when it was opened, so the run ends, and it counts whole lines of the
# file as it was then (each a line of code) and nothing beyond.
mkdir "$work/grow"
yes 'int x;' | head -n 1000000 >"$work/grow/grow.c" || true
startLines=1000000
(yes 'int x;' | head -c $((512 * 1024 * 1024)) >>"$work/grow/grow.c") &
writer=$!
while [ "$(stat -c %s "$work/grow/grow.c")" -le $((startLines * 7)) ]; do
  sleep 0.01
done
run grow grow
wait "$writer" || true
writer=
read -r lines code _ <<<"$(summary grow)"
endLines=$(($(stat -c %s "$work/grow/grow.c") / 7))
if [ "$(cat "$work/out/grow.status")" != 0 ]; then
  fail "grow: exit code $(cat "$work/out/grow.status")"
elif [ "$lines" != "$code" ] || [ "$lines" -le "$startLines" ] ||
  [ "$lines" -gt "$endLines" ]; then
  fail "grow: $lines lines, $code of code; expected $startLines < lines <= $endLines, all code"
else
  pass "grow ($lines lines of $endLines at the end)"
fi

# Names with spaces, line feeds, bytes that are not UTF-8 and printf
# conversions, compared in full after the banner: the walk prints them as
# they are.
mkdir -p "$work/names/sp ace" "$work/names/"$'\xff\xfe dir'
echo 'int a;' >"$work/names/sp ace/a b.c"
echo '// lf' >"$work/names/"$'line\nfeed.c'
echo 'x' >"$work/names/"$'\xff\xfe dir/caf\xe9.c'
echo 'y' >"$work/names/"$'\xc3\x28.h'
echo 'int p;' >"$work/names/%s%n%x.c"
run names names /s
check names "5 4 0 1 0 5" ""
{
  printf '> Process files in sub-directories\n\n\n'
  printf 'Processing path: names\n\n...\n\n'
  printf 'Processing path: names/sp ace\n\n.\n\n'
  printf 'Processing path: names/\xff\xfe dir\n\n.\n\n'
} >"$work/out/names.want"
if ! tail -n +5 "$work/out/names.out" | head -c "$(stat -c %s "$work/out/names.want")" |
  cmp -s - "$work/out/names.want"; then
  fail "names: the headings and progress differ from the expected bytes"
fi

# The same start directory with and without a trailing "/": only the first
# heading differs.
run names-slash names/ /s
check names-slash "5 4 0 1 0 5" ""
if ! diff <(sed 's|^Processing path: names/$|Processing path: names|' \
  "$work/out/names-slash.out") "$work/out/names.out" >/dev/null; then
  fail "names-slash: output differs beyond the first heading"
fi
# In verbose mode each file's block is titled with its bare name. Without
# /s the run says that the subdirectories hold sources too.
run names-verbose names /v
check names-verbose "3 2 0 1 0 3" $'tallim: subdirectories hold sources too; /s counts them\n'
for title in '%s%n%x.c' $'line\nfeed.c' $'\xc3\x28.h'; do
  if ! TITLE=$title awk 'BEGIN { RS = "\001" }
      index($0, "\n" ENVIRON["TITLE"] "\n---") { found = 1 }
      END { exit !found }' "$work/out/names-verbose.out"; then
    fail "names-verbose: no block titled $(printf '%q' "$title")"
  fi
done

# What the user may not read: a directory without read permission is not
# listed, a file without it is not opened, and a directory that may be
# listed but not entered shows its heading and nothing in it. All in silence.
mkdir -p "$work/perm/locked" "$work/perm/shut"
echo 'int ok;' >"$work/perm/ok.c"
echo 'int no;' >"$work/perm/secret.c"
echo 'int no;' >"$work/perm/locked/inside.c"
echo 'int no;' >"$work/perm/shut/inside.c"
chmod 000 "$work/perm/secret.c" "$work/perm/locked"
chmod 644 "$work/perm/shut"
run perm perm /s
check perm "1 1 0 0 0 1" ""
if [ "$(grep '^Processing path: ' "$work/out/perm.out")" != \
  $'Processing path: perm\nProcessing path: perm/shut' ]; then
  fail "perm: other directories listed than perm and perm/shut"
fi

# The report file. Each row: a case, how its target is made, the --output
# value, and what must hold after the run (a shell test run in out/report).
# Run as the user running the script: keeping another user's owner needs
# root, and is only looked at then.
mkdir -p "$work/out/report/tree"
echo 'int r;' >"$work/out/report/tree/r.c"
owner_case='[ "$(stat -c %a "$target")" = 600 ]'
if [ "$(id -u)" -eq 0 ]; then
  owner_case='[ "$(stat -c %a:%U "$target")" = 600:nobody ]'
fi
report_cases=(
  "link to a file|echo old >kept.txt; ln -s kept.txt link.txt|link.txt|[ -L link.txt ] && grep -q '^1 file(s) processed' kept.txt"
  "link to a link to nothing yet|ln -s ../report/made.txt hop; ln -s hop dangling|dangling|[ -L hop ] && [ -L dangling ] && grep -q '^1 file(s) processed' made.txt"
  "link to standard output|ln -s /proc/self/fd/1 stdout|stdout|[ -L stdout ] && grep -q '^1 file(s) processed' run.out"
  "a private file keeps its mode|echo old >private.txt; chmod 600 private.txt; chown nobody private.txt 2>/dev/null; :|private.txt|$owner_case && grep -q '^1 file(s) processed' private.txt"
  "the report's own files uncounted|echo 'int old;' >tree/r.tmp|tree/r.tmp|tallim_again && [ \"\$(grep -c '^1 file(s) processed' tree/r.tmp)\" = 1 ]"
)
for row in "${report_cases[@]}"; do
  IFS='|' read -r name setup value check <<<"$row"
  status=0
  (
    cd "$work/out/report"
    target=$value
    eval "$setup"
    tallim_again() { "$work/tallim" tree --ext=tmp --output="$value" >run.out; }
    "$work/tallim" tree --ext=tmp --output="$value" >run.out 2>run.err
    [ ! -s run.err ] && ! ls .tallim-*.tmp tree/.tallim-*.tmp >/dev/null 2>&1 &&
      eval "$check"
  ) || status=$?
  if [ "$status" = 0 ]; then pass "report: $name"; else fail "report: $name"; fi
done

# A signal while the report is written: the old report stays whole and no
# temporary file is left. The run is made long by a 4 GiB sparse file.
mkdir -p "$work/out/signal/tree"
truncate -s 4G "$work/out/signal/tree/long.c"
# A background job's SIGINT is ignored unless set back to its default.
for signal in INT TERM HUP; do
  verdict=$(
    cd "$work/out/signal"
    echo old >report.txt
    env --default-signal="$signal" "$work/tallim" tree --output=report.txt &
    pid=$!
    for _ in $(seq 200); do
      ls .tallim-*.tmp >/dev/null 2>&1 && break
      sleep 0.01
    done
    kill "-$signal" "$pid"
    status=0
    wait "$pid" 2>/dev/null || status=$?
    if ls .tallim-*.tmp >/dev/null 2>&1; then
      echo "a temporary file was left"
    elif [ "$(cat report.txt)" != old ]; then
      echo "the old report was not kept"
    elif [ "$status" != $((128 + $(kill -l "$signal"))) ]; then
      echo "exit status $status, not the signal's"
    fi
  )
  if [ -z "$verdict" ]; then
    pass "SIG$signal during --output: old report kept, nothing left"
  else
    fail "SIG$signal during --output: $verdict"
  fi
done

finish "hostile trees"
