#!/usr/bin/env bash
# Times tallim over the Linux 6.1 source tree and over a tree of about a
# million distinct sources (18 copies of it), side by side with the floor
# of listing and reading the same files, and prints the medians with the
# ratios that matter: all cores, 2 cores and one (taskset), against the
# parallel floor and, on one core, the I/O-only floor; --format=json against
# the text report; and 1,000 --exclude patterns of each common form against
# the plain run, on one core.
#
#   bash bench/kernel.sh
#
#   RUNS=9          rounds of timed runs (default 5)
#   TALLIM=path     the build to time (default: build/default/tallim, built)
#   BEFORE=path     a second build, timed in the same rounds, for before/after
#   FLOOR=path      the floor program (default: build/default/tallim_floor)
#   MILLION=0       the kernel tree only
#   FORMS=0         no pattern forms (FORMS="any-dir set" only those)
#
# Every round runs each command once, one after another, so that other work
# on the machine weighs on all of them alike; a ratio is the median of the
# ratios of the rounds ("paired runs"), a time the median of the rounds.
#
# Installs what it needs when it is missing (tools/install-packages.sh bench:
# linux-source-6.1, GNU time, hyperfine) and unpacks the kernel sources
# once into ${XDG_CACHE_HOME:-$HOME/.cache}/tallimer, where it also builds
# the million-file tree once (bench/distinct_tree.py: every source a file of
# its own holding the first 4 KiB of the kernel's, so that a program that
# knows files by device and inode counts each one, and the disk and the page
# cache pay about 4 GiB). Uses hyperfine when it is installed, and its own
# timing loop otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tallimer
tree=$cache/linux-source-6.1
million=$cache/linux-source-6.1-x18-distinct
copies=18
archive=/usr/src/linux-source-6.1.tar.xz
# The million-file tree takes about 4.4 GiB and 1.1 million inodes (measured
# on ext4); below this much free space it is left out rather than risk
# filling a disk that others build on.
min_free_kib=$((10 * 1024 * 1024))
forms=${FORMS:-names extensions suffixes anchored dir-tree any-dir below-dir prefix set short-set negations mix}
[ "$forms" = 0 ] && forms=""

tools/install-packages.sh bench
if [ ! -d "$tree" ]; then
  echo "Unpacking $archive into $cache (once)..."
  mkdir -p "$cache"
  tar -xJf "$archive" -C "$cache"
fi

if [ -z "${TALLIM:-}" ] || [ -z "${FLOOR:-}" ]; then
  cmake --preset default >/dev/null
fi
if [ -z "${TALLIM:-}" ]; then
  cmake --build --preset default --target tallim >/dev/null
  TALLIM=$PWD/build/default/tallim
fi
if [ -z "${FLOOR:-}" ]; then
  cmake --build --preset default --target tallim_floor >/dev/null
  FLOOR=$PWD/build/default/tallim_floor
fi

trees=("$tree")
if [ "${MILLION:-1}" != 0 ]; then
  if [ ! -d "$million" ]; then
    free_kib=$(df -Pk "$cache" | awk 'NR == 2 { print $4 }')
    if [ "$free_kib" -lt "$min_free_kib" ]; then
      echo "Skipping the million-file tree: $((free_kib / 1024)) MiB free in $cache, it wants 10 GiB free."
      echo
    else
      echo "Building $million ($copies copies of the kernel tree, once)..."
      used_before=$(df -Pk "$cache" | awk 'NR == 2 { print $3 }')
      inodes_before=$(df -Pi "$cache" | awk 'NR == 2 { print $3 }')
      python3 bench/distinct_tree.py "$tree" "$million" "$copies"
      used_after=$(df -Pk "$cache" | awk 'NR == 2 { print $3 }')
      inodes_after=$(df -Pi "$cache" | awk 'NR == 2 { print $3 }')
      echo "It took $(((used_after - used_before) / 1024)) MiB and $((inodes_after - inodes_before)) inodes."
      echo
    fi
  fi
  [ -d "$million" ] && trees+=("$million")
fi

cores=$(nproc)
timer=own
command -v hyperfine >/dev/null && timer=hyperfine
echo "$cores cores, $runs rounds, timed by $timer, page cache warm"
echo "tallim: $TALLIM"
[ -n "${BEFORE:-}" ] && echo "before: $BEFORE"
echo

# One round: every command once, in order; appends "label<TAB>round<TAB>s".
round() {
  local round=$1 out=$2
  shift 2
  local labels=() commands=()
  while [ $# -gt 0 ]; do
    labels+=("$1")
    commands+=("$2")
    shift 2
  done
  local i
  if [ "$timer" = hyperfine ]; then
    local json
    json=$(mktemp)
    hyperfine --style none --ignore-failure --runs 1 --export-json "$json" \
      "${commands[@]}" >/dev/null 2>&1
    python3 -c '
import json, sys
for result in json.load(open(sys.argv[1]))["results"]:
    print("%.4f" % result["times"][0])' "$json" |
      for ((i = 0; i < ${#labels[@]}; i++)); do
        read -r seconds
        printf '%s\t%s\t%s\n' "${labels[$i]}" "$round" "$seconds"
      done >>"$out"
    rm -f "$json"
    return
  fi
  local start end
  for ((i = 0; i < ${#labels[@]}; i++)); do
    start=$(date +%s%N)
    bash -c "${commands[$i]}" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    awk -v l="${labels[$i]}" -v r="$round" -v ns=$((end - start)) \
      'BEGIN { printf "%s\t%s\t%.4f\n", l, r, ns / 1e9 }' >>"$out"
  done
}

# The median of a label's times, or of the paired ratios a / b.
median_of() {
  awk -F '\t' -v a="$2" -v b="${3:-}" '
    { t[$1, $2] = $3; rounds[$2] = 1 }
    END {
      n = 0
      for (r in rounds) {
        if (!((a, r) in t)) continue
        if (b == "") { v[++n] = t[a, r]; continue }
        if (!((b, r) in t) || t[b, r] == 0) continue
        v[++n] = t[a, r] / t[b, r]
      }
      if (n == 0) { print "-"; exit }
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && v[j - 1] > v[j]; j--) { x = v[j]; v[j] = v[j - 1]; v[j - 1] = x }
      m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      printf (b == "" ? "%.3f" : "%.2f"), m
    }' "$1"
}

# Peak resident memory in KiB of one run on all cores.
peak_kib() {
  /usr/bin/time -v "$1" "$2" /s 2>&1 >/dev/null |
    awk -F ': ' '/Maximum resident set size/ { print $2 }'
}

t=$(printf '%q' "$TALLIM")
f=$(printf '%q' "$FLOOR")
[ -n "${BEFORE:-}" ] && b=$(printf '%q' "$BEFORE")

# The pattern files, one for each form (bench/thousand_excludes.sh).
patterns=$(mktemp -d)
trap 'rm -rf "$patterns"' EXIT
for form in $forms; do
  bash bench/thousand_excludes.sh "$form" >"$patterns/$form"
done

for dir in "${trees[@]}"; do
  q=$(printf '%q' "$dir")
  kernel=0
  [ "$dir" = "$tree" ] && kernel=1
  echo "Tree: $dir"
  echo "  floor: $("$FLOOR" "$dir")"
  echo "  tallim: $("$TALLIM" "$dir" /s 2>/dev/null | tail -3 | head -1)"
  [ -n "${BEFORE:-}" ] &&
    echo "  before: $("$BEFORE" "$dir" /s 2>/dev/null | tail -3 | head -1)"
  echo "  load average before the rounds: $(cut -d ' ' -f 1-3 /proc/loadavg)"
  if [ "$kernel" = 1 ]; then
    a=$("$TALLIM" "$dir" /s 2>/dev/null | cksum)
    o=$(taskset -c 0 "$TALLIM" "$dir" /s 2>/dev/null | cksum)
    w=$(taskset -c 0,1 "$TALLIM" "$dir" /s 2>/dev/null | cksum)
    if [ "$a" = "$o" ] && [ "$a" = "$w" ]; then
      echo "  output the same on 1, 2 and $cores cores"
    else
      echo "  OUTPUT DIFFERS between 1, 2 and $cores cores"
    fi
    if [ -n "${BEFORE:-}" ]; then
      if [ "$a" = "$("$BEFORE" "$dir" /s 2>/dev/null | cksum)" ]; then
        echo "  output the same as before's"
      else
        echo "  OUTPUT DIFFERS from before's"
      fi
    fi
    for form in $forms; do
      if [ "$a" != "$("$TALLIM" "$dir" /s --exclude-from="$patterns/$form" 2>/dev/null | cksum)" ]; then
        echo "  the $form patterns leave something out: their ratio times other work"
      fi
    done
  fi

  set -- \
    t_all "$t $q /s" \
    t_one "taskset -c 0 $t $q /s" \
    t_two "taskset -c 0,1 $t $q /s"
  if [ -n "${BEFORE:-}" ]; then
    set -- "$@" \
      b_all "$b $q /s" \
      b_one "taskset -c 0 $b $q /s" \
      b_two "taskset -c 0,1 $b $q /s"
  fi
  set -- "$@" \
    f_all "$f $q" \
    f_one "taskset -c 0 $f $q" \
    f_io "taskset -c 0 $f --in-order $q"
  # Each of these takes many seconds a run over the million files, so only
  # the kernel tree has them, as it always had.
  if [ "$kernel" = 1 ]; then
    sources="\( -iname '*.[ch]' -o -iname '*.[ch]pp' -o -iname '*.[ch]xx' -o -iname '*.cs' \)"
    set -- "$@" \
      cat "find -H $q $sources -print0 | xargs -0 cat" \
      wcl "find -H $q $sources -print0 | xargs -0 wc -l" \
      t_json "$t $q /s --format=json"
    [ -n "${BEFORE:-}" ] && set -- "$@" b_json "$b $q /s --format=json"
    for form in $forms; do
      p=$(printf '%q' "$patterns/$form")
      set -- "$@" "t_x_$form" "taskset -c 0 $t $q /s --exclude-from=$p"
      [ -n "${BEFORE:-}" ] &&
        set -- "$@" "b_x_$form" "taskset -c 0 $b $q /s --exclude-from=$p"
    done
  fi

  # The two runs above warmed the page cache.
  data=$(mktemp)
  for ((r = 1; r <= runs; r++)); do
    round "$r" "$data" "$@"
  done

  row() { printf '  %-44s %8s s\n' "$1" "$(median_of "$data" "$2")"; }
  ratio() {
    printf '  %-44s %8s' "$1" "$(median_of "$data" "$2" "$3")"
    [ -n "${4:-}" ] && printf '   (goal: %s)' "$4"
    echo
  }
  echo
  row "tallim, all $cores cores" t_all
  row "tallim, one core (taskset -c 0)" t_one
  row "tallim, 2 cores (taskset -c 0,1)" t_two
  if [ -n "${BEFORE:-}" ]; then
    row "before, all $cores cores" b_all
    row "before, one core" b_one
    row "before, 2 cores" b_two
  fi
  row "floor, all $cores cores (tallim_floor)" f_all
  row "floor, one core" f_one
  row "I/O-only floor, one core (--in-order)" f_io
  if [ "$kernel" = 1 ]; then
    row "cat floor (find | xargs cat)" cat
    row "wc -l (find | xargs wc -l)" wcl
    row "tallim --format=json, all cores" t_json
    [ -n "${BEFORE:-}" ] && row "before --format=json, all cores" b_json
  fi
  echo
  if [ "$kernel" = 1 ]; then
    ratio "tallim / floor, all cores" t_all f_all "at most 1.3"
  else
    ratio "tallim / floor, all cores" t_all f_all "at most 1.1"
  fi
  ratio "tallim / floor, one core" t_one f_one
  ratio "tallim one core / I/O-only floor" t_one f_io "at most 1.25"
  [ "$kernel" = 1 ] && ratio "tallim one core / cat floor" t_one cat "at most 1"
  ratio "one core / 2 cores" t_one t_two "at least 1.85"
  [ "$kernel" = 1 ] && ratio "tallim all cores / wc -l" t_all wcl
  [ "$kernel" = 1 ] && ratio "json / text, all cores" t_json t_all "at most 1.05"
  if [ -n "${BEFORE:-}" ]; then
    ratio "before / floor, all cores" b_all f_all
    ratio "before / floor, one core" b_one f_one
    ratio "before one core / I/O-only floor" b_one f_io
    [ "$kernel" = 1 ] && ratio "before one core / cat floor" b_one cat
    ratio "before one core / 2 cores" b_one b_two
    [ "$kernel" = 1 ] && ratio "before json / text, all cores" b_json b_all
    ratio "before / tallim, all cores" b_all t_all
    ratio "before / tallim, one core" b_one t_one
    ratio "before / tallim, 2 cores" b_two t_two
  fi
  if [ "$kernel" = 1 ] && [ -n "$forms" ]; then
    echo
    echo "  1,000 --exclude patterns of one form, one core, against the plain run (goal: at most 1.5)"
    for form in $forms; do
      line=$(printf '    %-40s %8s' "$form ($(head -1 "$patterns/$form"))" \
        "$(median_of "$data" "t_x_$form" t_one)")
      [ -n "${BEFORE:-}" ] &&
        line="$line   before $(median_of "$data" "b_x_$form" b_one)"
      echo "$line"
    done
  fi
  if [ -x /usr/bin/time ]; then
    kib=$(peak_kib "$TALLIM" "$dir")
    printf '  %-44s %8s MiB (%s KiB)\n' "tallim peak memory, all cores" \
      "$((kib / 1024))" "$kib"
    if [ -n "${BEFORE:-}" ]; then
      kib=$(peak_kib "$BEFORE" "$dir")
      printf '  %-44s %8s MiB (%s KiB)\n' "before peak memory, all cores" \
        "$((kib / 1024))" "$kib"
    fi
  fi
  echo "  load average after the rounds: $(cut -d ' ' -f 1-3 /proc/loadavg)"
  echo
  rm -f "$data"
done
exit 0
