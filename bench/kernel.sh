#!/usr/bin/env bash
# Times tallim over the Linux 6.1 source tree against the floor of reading the
# same files, and prints the median of several runs of each with the ratios.
#
#   bash bench/kernel.sh            # RUNS=9 for more runs, TALLIM=path to time another build
#
# Installs the Debian package linux-source-6.1 when it is missing and unpacks
# it once into ${XDG_CACHE_HOME:-$HOME/.cache}/tallimer. Uses hyperfine when
# it is installed, and its own timing loop otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tallimer
tree=$cache/linux-source-6.1
archive=/usr/src/linux-source-6.1.tar.xz

if [ ! -f "$archive" ]; then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q linux-source-6.1
fi
if [ ! -d "$tree" ]; then
  echo "Unpacking $archive into $cache (once)..."
  mkdir -p "$cache"
  tar -xJf "$archive" -C "$cache"
fi

if [ -z "${TALLIM:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target tallim >/dev/null
  TALLIM=$PWD/build/default/tallim
fi

cores=$(nproc)
files=$(find -H "$tree" -name '*.[ch]' | wc -l)
bytes=$(find -H "$tree" -name '*.[ch]' -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "Tree: $tree ($files .c/.h files, $bytes bytes), $cores cores, $runs runs each"
echo

# The median wall time, in seconds, of `runs` runs of a shell command, after
# one run that warms the page cache.
median() {
  local command=$1
  if command -v hyperfine >/dev/null; then
    local json
    json=$(mktemp)
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$json" \
      "$command" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
    rm -f "$json"
    return
  fi
  bash -c "$command" >/dev/null 2>&1
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    bash -c "$command" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=("$(( (end - start) / 1000000 ))")
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ t[NR] = $1 } END { printf "%.3f\n", (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2) / 1000 }'
}

q=$(printf '%q' "$tree")
t=$(printf '%q' "$TALLIM")
all=$(median "$t $q /s >/dev/null")
one=$(median "taskset -c 0 $t $q /s >/dev/null")
cat=$(median "find -H $q -name '*.[ch]' -print0 | xargs -0 cat >/dev/null")
wcl=$(median "find -H $q -name '*.[ch]' -print0 | xargs -0 wc -l >/dev/null")

rss=
if [ -x /usr/bin/time ]; then
  rss=$(/usr/bin/time -f %M "$TALLIM" "$tree" /s 2>&1 >/dev/null | tail -1)
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-34s %8s s\n' "tallim, all $cores cores" "$all"
printf '%-34s %8s s\n' "tallim, one core (taskset -c 0)" "$one"
printf '%-34s %8s s\n' "cat floor (find | xargs cat)" "$cat"
printf '%-34s %8s s\n' "wc -l (find | xargs wc -l)" "$wcl"
echo
echo "one core / cat floor:   $(ratio "$one" "$cat")"
echo "all cores / cat floor:  $(ratio "$all" "$cat")"
echo "one core / all cores:   $(ratio "$one" "$all")"
echo "all cores / wc -l:      $(ratio "$all" "$wcl")"
[ -n "$rss" ] && echo "peak memory, all cores: $((rss / 1024)) MiB ($rss KiB)"
exit 0
