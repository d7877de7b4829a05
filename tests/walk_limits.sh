#!/usr/bin/env bash
# Runs the built program where the system runs short or the tree is built
# to make the walk lose, invent or repeat work, and checks that every run
# ends, counts every file exactly once and says what it could not count:
#   - few descriptors (ulimit -n), little memory (ulimit -v), few processes
#     (ulimit -u, as an unprivileged user): the same output as one core;
#   - a FIFO with a writer waiting on it, which must still be waiting;
#   - links that double at every level (exponential), and a directory of
#     4,000 links to itself;
#   - a file under a write lease, which is reported, not passed over;
#   - a link turned between two trees while they are walked;
#   - 3,000 levels under a 64 KiB stack; a current directory longer than a
#     path may be; 20 levels of 10,000 other files, and one directory of
#     200,000, in flat memory; 1,000 levels of 250-byte names;
#   - 2,500 levels with a second directory at each, few descriptors;
#   - names with control bytes, shown as '?' on a terminal only;
#   - many runs on two processors at once, none left waiting.
#
# Usage: tests/walk_limits.sh <tallim> [--sanitized]
set -euo pipefail

. "$(dirname "$0")/stress_common.sh"

work=$(mktemp -d /tmp/tallim-limits-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
install -m 755 "$program" "$work/tallim"
cd "$work"


# expect NAME WANT GOT
expect() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$3', expected '$2'"; fi
}

# 20 directories of 100 files: the reference is the run on one core.
mkdir many
for d in $(seq -w 1 20); do
  mkdir "many/d$d"
  for f in $(seq 1 100); do echo "int x$f; // $d" >"many/d$d/f$f.c"; done
done
taskset -c 0 ./tallim many /s >one.out 2>one.err
reference=$(md5sum <one.out)
expect "one core counts all" "2000 file(s) processed." "$(tail -n 3 one.out | head -n 1)"

# The walking thread must never be left waiting for a file a worker has
# finished: runs on two processors each, several at once so that the
# threads are scheduled every which way, each bounded by a timeout.
stress_loop() {
  local cpus=$1 hung=0
  for _ in $(seq 40); do
    timeout 20 taskset -c "$cpus" ./tallim many /s >/dev/null 2>&1 ||
      [ $? != 124 ] || hung=$((hung + 1))
  done
  echo "$hung"
}
if [ "$(nproc)" -ge 4 ]; then
  loops=()
  for first in $(seq 0 2 $(($(nproc) - 2))); do
    stress_loop "$first,$((first + 1))" >"stress.$first" &
    loops+=($!)
  done
  wait "${loops[@]}"
  hung=$(cat stress.* | awk '{ s += $1 } END { print s }')
  expect "no run left waiting for a finished file" 0 "$hung"
fi

# A sanitizer's report wants descriptors of its own (its symbolizer, a
# socket pair): under a descriptor limit reports are left unsymbolized, and
# any report still fails the case. (UBSan's vptr check, which needs a pipe,
# is left out of the ASan build for this.)
limited=(env)
if [ "$sanitized" = 1 ]; then
  limited=(env "ASAN_OPTIONS=${ASAN_OPTIONS:-}:symbolize=0"
    "UBSAN_OPTIONS=${UBSAN_OPTIONS:-}:symbolize=0"
    "TSAN_OPTIONS=${TSAN_OPTIONS:-} symbolize=0")
fi

# Out of descriptors: never "cannot be opened". Down to a single one free
# (0, 1 and 2 are taken), every file is still counted, in the same order.
for limit in 4 6 16 20 64; do
  out=$("${limited[@]}" bash -c "ulimit -n $limit && exec ./tallim many /s" 2>limit.err | md5sum)
  expect "ulimit -n $limit: same output" "$reference" "$out"
  expect "ulimit -n $limit: nothing on stderr" "" "$(cat limit.err)"
done

# The same with no path named: the start is the current directory, opened
# as ".", and what is given up is opened again by "." and the names below.
for limit in 4 6; do
  out=$(cd many && "${limited[@]}" bash -c "ulimit -n $limit && exec ../tallim /s" 2>../limit.err |
    sed 's|^Processing path: .*/many|Processing path: many|' | md5sum)
  expect "current directory at ulimit -n $limit: same output" "$reference" "$out"
  expect "current directory at ulimit -n $limit: nothing on stderr" "" "$(cat limit.err)"
done

# Under the sanitizers, the shortage's hand-over from the workers to the
# walking thread, run after run: a race there shows only now and then.
if [ "$sanitized" = 1 ]; then
  for limit in 9 17; do
    bad=0
    for _ in $(seq 10); do
      out=$("${limited[@]}" bash -c "ulimit -n $limit && exec ./tallim many /s" \
        2>limit.err | md5sum)
      if [ "$out" != "$reference" ] || grep -q 'Sanitizer' limit.err; then
        bad=$((bad + 1))
        head -n 20 limit.err >&2
      fi
    done
    expect "ulimit -n $limit, 10 runs: no report, same output" 0 "$bad"
  done
fi

# --gitignore where descriptors run short: 200 directories, each with a
# .gitignore that leaves one file out. An ignore file read in a shortage
# waits for a descriptor as a source file does, so every run says what the
# run with descriptors to spare says; with a single one free (4), the
# directory is given up and its .gitignore read by a path that leads to it.
# No path is named: the start is the current directory, whose printed name
# is not what opens it.
mkdir ignoring
(
  cd ignoring
  git init -q . 2>/dev/null || mkdir .git
  for d in $(seq -w 1 200); do
    mkdir "d$d"
    echo 'skip.c' >"d$d/.gitignore"
    for f in 1 2 3 4 5; do echo "int a$f;" >"d$d/f$f.c"; done
    echo 'int s;' >"d$d/skip.c"
  done
)
ignoreReference=$(cd ignoring && ../tallim /s --gitignore 2>&1 | md5sum)
for limit in 4 5 6 8 12 16 24 32; do
  out=$(cd ignoring && "${limited[@]}" bash -c "ulimit -n $limit && exec ../tallim /s --gitignore" 2>&1 | md5sum)
  expect "--gitignore at ulimit -n $limit: same output and no message" "$ignoreReference" "$out"
done

# Little memory: workers that cannot be started are done without.
if [ "$sanitized" = 0 ]; then
  out=$(bash -c 'ulimit -v 100000 && exec ./tallim many /s' 2>/dev/null | md5sum)
  expect "ulimit -v 100000: same output" "$reference" "$out"
fi
# Out of memory on eight processors over a big tree (the system's headers,
# where there are): a worker short of memory stops, and when the walking
# thread runs short the workers are stopped to free what they hold, as if
# they could not have been started; so every run gives the whole report,
# the same as one processor with no limit. Never an abort, and no "out of
# memory" where one processor alone gets through.
if [ "$sanitized" = 0 ] && [ -d /usr/include ] && [ "$(nproc)" -ge 8 ]; then
  headers=$(taskset -c 0 ./tallim /usr/include /s 2>/dev/null | md5sum)
  for memory in 12000 15000 20000; do
    bad=0
    for _ in $(seq 6); do
      status=0
      out=$(bash -c "ulimit -v $memory && exec taskset -c 0-7 ./tallim /usr/include /s" \
        2>oom.err | md5sum) || status=$?
      if [ "$status" != 0 ] || [ "$out" != "$headers" ]; then
        bad=$((bad + 1))
        tail -n 1 oom.err >&2
      fi
    done
    expect "ulimit -v $memory on 8 processors: the whole report in 6 runs" 0 "$bad"
  done
fi
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups \
    bash -c 'ulimit -u 10 && exec ./tallim many /s' 2>/dev/null | md5sum)
  expect "ulimit -u 10 as nobody: same output" "$reference" "$out"
fi

# A FIFO named like a source, with a writer waiting for a reader: the run
# must not open it, so the writer is still waiting afterwards.
mkdir fifo
echo 'int a;' >fifo/a.c
mkfifo fifo/log.c
(echo released >fifo/log.c) &
writer=$!
pids+=("$writer")
sleep 0.2
./tallim fifo /s >fifo.out 2>&1
sleep 0.2
if kill -0 "$writer" 2>/dev/null; then
  pass "FIFO writer still waiting"
else
  fail "FIFO writer was released: the run opened the FIFO"
fi
expect "FIFO: the real file counted" "1 file(s) processed." "$(tail -n 3 fifo.out | head -n 1)"

# A name that turns from a regular file into a FIFO and back while the
# walk runs, a writer waiting on the FIFO: nothing is opened for reading
# that is not a regular file at that moment, so no run lets the writer go.
mkdir swap
echo 'int s;' >swap/a.c
echo 'int z;' >swap/regular
mkfifo swap/fifo
(echo released >swap/fifo) &
swapWriter=$!
pids+=("$swapWriter")
(
  while :; do
    ln -f swap/fifo swap/.next && mv -f swap/.next swap/zz.c
    ln -f swap/regular swap/.next && mv -f swap/.next swap/zz.c
  done
) 2>/dev/null &
swapper=$!
pids+=("$swapper")
for _ in $(seq 300); do
  ./tallim swap >/dev/null 2>&1
  kill -0 "$swapWriter" 2>/dev/null || break
done
kill "$swapper" 2>/dev/null || true
wait "$swapper" 2>/dev/null || true
if kill -0 "$swapWriter" 2>/dev/null; then
  pass "FIFO swapped in: writer still waiting after 300 runs"
else
  fail "FIFO swapped in: a run opened the FIFO and released its writer"
fi

# A link turned between two trees again and again while the walk runs: a
# run counts the one tree the link led to when the walk opened it, never a
# mix of both (or says the directory changed). The trees differ in every
# file, so that one file from the other tree shows in the total. Each row:
# a case, the link, where it leads by turns, and the start named.
mkdir -p flip/t
python3 - <<'PY'
import os
# v3 has other names than v1 and v2: a path into it finds no file at all.
for tree, lines, prefix in (("v1", 1, "d"), ("v2", 2, "d"), ("v3", 3, "e")):
    for d in range(20):
        os.makedirs("flip/%s/%s%02d" % (tree, prefix, d))
        for f in range(20):
            with open("flip/%s/%s%02d/f%02d.c" % (tree, prefix, d, f), "w") as out:
                out.write("int a;\n" * lines)
PY
# With few descriptors the files are opened by path: a path that has come
# to lead into the other tree must give the error, not drop files quietly.
flip_cases=(
  "the start is a link|flip/cur|v1|v2|flip/cur|-"
  "a link in the tree, followed|flip/t/in|../v1|../v2|flip/t|-"
  "the start is a link, ulimit -n 6|flip/cur|v1|v2|flip/cur|6"
  "a link in the tree, followed, ulimit -n 6|flip/t/in|../v1|../v2|flip/t|6"
  "the start is a link to trees of other names, ulimit -n 6|flip/cur|v1|v3|flip/cur|6"
  "a link in the tree to trees of other names, ulimit -n 6|flip/t/in|../v1|../v3|flip/t|6"
)
total_lines() { grep 'Total number of lines:' | awk '{ print $NF }'; }
for row in "${flip_cases[@]}"; do
  IFS='|' read -r name link first second start limit <<<"$row"
  ln -sfn "$first" "$link"
  firstTotal=$(./tallim "$start" /s 2>/dev/null | total_lines)
  ln -sfn "$second" "$link"
  secondTotal=$(./tallim "$start" /s 2>/dev/null | total_lines)
  # The new link is made outside the walked directory and renamed over the
  # old one, so that the link is always there and leads to a whole tree.
  (
    while :; do
      ln -sfn "$first" flip/next && mv -T flip/next "$link"
      ln -sfn "$second" flip/next && mv -T flip/next "$link"
    done
  ) 2>/dev/null &
  flipper=$!
  pids+=("$flipper")
  mixed=0
  for _ in $(seq 20); do
    (if [ "$limit" != - ]; then ulimit -n "$limit"; fi
      exec ./tallim "$start" /s) >flip.out 2>flip.err || true
    total=$(total_lines <flip.out)
    if [ "$total" != "$firstTotal" ] && [ "$total" != "$secondTotal" ] &&
      ! grep -q 'Directory changed while being counted' flip.err; then
      mixed=$((mixed + 1))
      echo "   $name: $total lines, neither $firstTotal nor $secondTotal" >&2
    fi
  done
  kill "$flipper" 2>/dev/null || true
  wait "$flipper" 2>/dev/null || true
  expect "link turned while walked, $name: 20 runs each count one tree" 0 "$mixed"
done

# Two links to the next level at each of 26 levels: 2^26 paths to one file.
# Each directory is walked once; each later arrival is one line.
mkdir expo
for i in $(seq 0 26); do mkdir "expo/l$i"; done
echo 'int deep;' >expo/l26/x.c
for i in $(seq 0 25); do
  ln -s "../l$((i + 1))" "expo/l$i/a"
  ln -s "../l$((i + 1))" "expo/l$i/b"
done
timeout 60 ./tallim expo/l0 /s >expo.out 2>expo.err || fail "exponential links: exit $?"
expect "exponential links: one file" "1 file(s) processed." "$(tail -n 3 expo.out | head -n 1)"
expect "exponential links: 26 repeats reported" 26 \
  "$(grep -c 'Directory already counted, not entered' expo.err || true)"

# 4,000 links to the directory itself: linear, one line each.
mkdir self
echo 'int y;' >self/y.c
(cd self && for i in $(seq 4000); do ln -s . "s$i"; done)
timeout 60 ./tallim self /s >self.out 2>self.err || fail "self links: exit $?"
expect "self links: 4000 cycles reported" 4000 \
  "$(grep -c 'Directory cycle, not entered' self.err || true)"

# A file under a write lease: an open that would break the lease gives
# "would block"; that file is reported, never passed over in silence.
mkdir lease
echo 'int l;' >lease/held.c
echo 'int m;' >lease/free.c
python3 - lease/held.c >lease.ready 2>/dev/null <<'EOF' &
import fcntl, os, signal, sys, time
fd = os.open(sys.argv[1], os.O_WRONLY)
fcntl.fcntl(fd, 1024, fcntl.F_WRLCK)  # F_SETLEASE
signal.signal(signal.SIGIO, signal.SIG_IGN)
print("held", flush=True)
time.sleep(30)
EOF
holder=$!
pids+=("$holder")
# The run must come after the lease is taken, not before: wait for the
# holder's word, or for it to end without one (no lease here).
for _ in $(seq 100); do
  grep -qs held lease.ready && break
  kill -0 "$holder" 2>/dev/null || break
  sleep 0.05
done
if grep -qs held lease.ready; then
  ./tallim lease >lease.out 2>lease.err || true
  if grep -q '^lease/held.c: ' lease.err || grep -q '2 file(s) processed' lease.out; then
    pass "leased file counted or reported"
  else
    fail "leased file passed over in silence: $(cat lease.err)"
  fi
  kill "$holder" 2>/dev/null || true
else
  echo "skip: this kernel gives no lease here"
fi

# 3,000 levels under a 64 KiB stack: no recursion follows the tree. (The
# shell's own cd grows slow with depth; python makes the tree.)
python3 - <<'EOF'
import os
os.mkdir("deep")
os.chdir("deep")
for _ in range(3000):
    os.mkdir("d")
    os.chdir("d")
    with open("z.c", "w") as f:
        f.write("int z;\n")
EOF
if [ "$sanitized" = 0 ]; then
  out=$(bash -c 'ulimit -s 64 && exec ./tallim deep /s' 2>&1 | tail -n 3 | head -n 1)
  expect "3,000 levels at ulimit -s 64" "3000 file(s) processed." "$out"
fi

# Lean mode down the 3,000 levels: few descriptors, every level given up
# and opened again; under the sanitizers too (the reason for `limited`).
for limit in 5 8; do
  out=$("${limited[@]}" bash -c "ulimit -n $limit && exec ./tallim deep /s" 2>deep.err |
    tail -n 3 | head -n 1)
  expect "3,000 levels at ulimit -n $limit" "3000 file(s) processed." "$out"
  expect "3,000 levels at ulimit -n $limit: nothing on stderr" "" "$(head -c 400 deep.err)"
done

# A current directory longer than a path may be, and no path given.
out=$(python3 - "$work/tallim" <<'EOF' | tail -n 3 | head -n 1
import os, sys
os.chdir("deep")
for _ in range(2500):
    os.chdir("d")
os.execv(sys.argv[1], [sys.argv[1], "/s"])
EOF
)
expect "current directory past PATH_MAX" "501 file(s) processed." "$out"

# 2,500 levels with a second subdirectory at each (7,500 files): lean mode
# gives every directory up and opens it again for each sibling, past a
# path's length too, where one name at a time is the only way down. Every
# file is counted at every limit (and in seconds: opening each again from
# the start took minutes); with a single descriptor to spare, past a path's
# length, by moving into the directory that holds it for a moment.
python3 - <<'EOF'
import os
os.mkdir("forked")
os.chdir("forked")
for _ in range(2500):
    with open("a.c", "w") as f:
        f.write("int a;\n")
    os.mkdir("s")
    for name in ("b.c", "c.c"):
        with open("s/" + name, "w") as f:
            f.write("int b;\n")
    os.mkdir("d")
    os.chdir("d")
EOF
for limit in 4 5 8 64; do
  out=$("${limited[@]}" bash -c "ulimit -n $limit && exec ./tallim forked /s" 2>forked.err |
    tail -n 3 | head -n 1)
  expect "2,500 forked levels at ulimit -n $limit" "7500 file(s) processed." "$out"
  expect "2,500 forked levels at ulimit -n $limit: nothing on stderr" "" "$(head -c 400 forked.err)"
done

# 20 levels of 10,000 files that are not sources: an ancestor keeps only
# the subdirectories it still has to walk.
if [ "$sanitized" = 0 ] && [ -x /usr/bin/time ]; then
  mkdir wide
  (
    cd wide
    for level in $(seq 20); do
      seq -f "n%05g.txt" 10000 | xargs touch
      echo "int w$level;" >w.c
      mkdir d && cd d
    done
  )
  /usr/bin/time -f %M -o wide.kib ./tallim wide /s >wide.out 2>/dev/null
  peak=$(cat wide.kib)
  echo "   20 levels of 10,000 files: peak resident memory $peak KiB"
  [ "$peak" -lt 16384 ] || fail "wide: peak resident memory $peak KiB, limit 16384"
  expect "wide: every source" "20 file(s) processed." "$(tail -n 3 wide.out | head -n 1)"

  # One directory of 200,000 other files: their names are dropped as the
  # listing is read, not held until it ends.
  mkdir flat
  (cd flat && seq -f "n%06g.txt" 200000 | xargs touch && echo "int f;" >f.c)
  /usr/bin/time -f %M -o flat.kib ./tallim flat >flat.out 2>/dev/null
  peak=$(cat flat.kib)
  echo "   one directory of 200,000 files: peak resident memory $peak KiB"
  [ "$peak" -lt 8192 ] || fail "flat: peak resident memory $peak KiB, limit 8192"
  expect "flat: every source" "1 file(s) processed." "$(tail -n 3 flat.out | head -n 1)"

  # 500 and 1,000 levels of 250-byte names, a source in each: memory goes
  # with the path being walked (up to 251,000 bytes), not with its square.
  # The steps waiting to be reported hold a bounded amount of path, and a
  # directory keeps its name only, its path made from the chain of names
  # when needed: twice the depth costs less than twice the memory.
  for levels in 500 1000; do
    python3 - "$levels" <<'PY'
import os, sys
levels = int(sys.argv[1])
os.mkdir("long%d" % levels)
os.chdir("long%d" % levels)
for i in range(levels):
    name = "%04d" % i + "x" * 246
    os.mkdir(name)
    os.chdir(name)
    with open("f.c", "w") as f:
        f.write("int a;\n")
PY
    /usr/bin/time -f %M -o "long$levels.kib" ./tallim "long$levels" /s \
      >"long$levels.out" 2>/dev/null
    expect "$levels levels of 250-byte names: every source" \
      "$levels file(s) processed." "$(tail -n 3 "long$levels.out" | head -n 1)"
  done
  echo "   250-byte names: peak resident memory $(cat long500.kib) KiB at 500 levels, $(cat long1000.kib) KiB at 1,000"
  [ "$(cat long1000.kib)" -lt $((2 * $(cat long500.kib))) ] ||
    fail "250-byte names: peak resident memory $(cat long1000.kib) KiB at 1,000 levels, not under twice the $(cat long500.kib) KiB at 500"
  rm -rf long500 long1000 2>/dev/null || python3 -c 'import shutil; shutil.rmtree("long500"); shutil.rmtree("long1000")'
fi

# Names with control bytes reach a terminal as '?', and a pipe exactly.
mkdir ctl
printf 'int c;\n' >"ctl/$(printf 'a\033]2;x\007b').c"
./tallim ctl /v | grep -qa "$(printf '\033')" || fail "control bytes: a pipe lost the exact name"
if command -v script >/dev/null; then
  script -qec "./tallim ctl /v" /dev/null >tty.out </dev/null
  if grep -qa "$(printf '\033')" tty.out; then
    fail "control bytes reached the terminal raw"
  elif grep -qa 'a?]2;x?b\.c' tty.out; then
    pass "control bytes shown as ? on a terminal"
  else
    fail "control bytes: the name is missing from the terminal's output"
  fi
fi

# Lists that never end, read from standard input. Each row: a case, the
# options, the exit status and the first line of standard error wanted
# (runs cut off after 10 s give 124). A bad value is refused before the
# list is read.
mkdir endless
echo 'int e;' >endless/e.c
list_cases=(
  "bad format before an endless list|--format=xml|2|tallim: --format: unknown format 'xml'"
  "bad depth before an endless list|--max-depth=x|2|tallim: --max-depth: 'x' is not a number of levels"
)
for row in "${list_cases[@]}"; do
  IFS='|' read -r name options want wantErr <<<"$row"
  status=0
  # shellcheck disable=SC2086
  yes endless/e.c | timeout 10 ./tallim --files-from=- $options >list.out 2>list.err ||
    status=$?
  expect "$name: exit status" "$want" "$status"
  expect "$name: the message" "$wantErr" "$(head -n 1 list.err | cut -c 1-${#wantErr})"
done
# Lists that never end, in flat memory: resident memory after one second
# and after three. In the walk's shape each name is kept once, with how
# many times it came, and nothing can be reported before the end; in the
# list's own order (--as-listed) nothing is kept but the identities of the
# files counted, and the report comes as the names do. Each row: a case,
# the names (one over and over, or a new one each time, none of them
# there), the options, and a record the report must hold by then (none:
# nothing may be written yet).
endless_one() { yes endless/e.c; }
endless_new() { awk 'BEGIN { for (i = 0; ; i++) print "endless/n" i ".c" }'; }
stream_cases=(
  "one name over and over|endless_one||"
  "one name over and over, as listed|endless_one|--as-listed --format=jsonl|{\"type\":\"file\",\"path\":\"endless/e.c\",\"name\":\"e.c\",\"language\":\"C\",\"lines\":1,\"code\":1,"
  "a new name each time, as listed|endless_new|--as-listed --format=jsonl|{\"type\":\"error\",\"path\":\"endless/n0.c\",\"reason\":\"No such file or directory\"}"
)
if [ "$sanitized" = 0 ]; then
  for row in "${stream_cases[@]}"; do
    IFS='|' read -r name names options want <<<"$row"
    # shellcheck disable=SC2086
    ($names | ./tallim --files-from=- $options >stream.out 2>/dev/null) &
    reader=$!
    pids+=("$reader")
    sleep 1
    lister=$(pgrep -P "$reader" -x tallim || true)
    early=$(awk '/^VmRSS/ { print $2 }' "/proc/$lister/status" 2>/dev/null || echo 0)
    sleep 2
    late=$(awk '/^VmRSS/ { print $2 }' "/proc/$lister/status" 2>/dev/null || echo 0)
    seen=$(grep -c -F -- "$want" stream.out || true)
    kill "$lister" 2>/dev/null || true
    wait "$reader" 2>/dev/null || true
    echo "   $name: resident memory $early KiB after 1 s, $late KiB after 3 s"
    if [ "$early" = 0 ] || [ "$late" -gt $((early + 1024)) ]; then
      fail "$name: memory grew from $early KiB to $late KiB"
    else
      pass "$name: flat memory"
    fi
    if [ -z "$want" ]; then
      expect "$name: nothing reported before the end" 0 "$(wc -c <stream.out)"
    elif [ "$seen" -ge 1 ]; then
      pass "$name: reported as it comes"
    else
      fail "$name: no '$want' in the report after 3 s"
    fi
  done
fi

finish "walk limits"
