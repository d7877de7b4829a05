#!/usr/bin/env bash
# Times --history over a repository's whole first-parent history, side by
# side with the floor and with the loop it replaces, and prints the ratios:
#
#   - the floor: every distinct C-family blob of that history read once, by
#     as many `git cat-file --batch` processes as there are cores, each
#     reading its share (nothing counted: reading is the cost);
#   - the loop: check out a commit and count it with this program, for a
#     sample of the commits, extrapolated to all of them.
#
#   bash bench/history.sh
#
#   REPO=path     the repository to time (default: the long history
#                 bench/git.sh builds, the Linux 6.1 sources and COMMITS
#                 commits on top, when it is there; else one made by
#                 bench/long_history.py from FOLDERS of the Linux 6.1
#                 sources, then COMMITS commits that change, add, rename
#                 and delete files; both cached)
#   COMMITS=n     its commits after the first (default 3000)
#   FOLDERS=list  the kernel's folders it holds (default
#                 "drivers/net include kernel lib fs")
#   SAMPLE=n      commits the loop checks out (default 20)
#   RUNS=n        rounds of the two timed runs (default 3)
#   TALLIM=path   the build to time (default: build/default/tallim, built)
#
# Prints the peak memory of --history too (GNU time).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-3}
sample=${SAMPLE:-20}
commits=${COMMITS:-3000}
cores=$(nproc)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tallimer

if [ -z "${TALLIM:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target tallim >/dev/null
  TALLIM=$PWD/build/default/tallim
fi
repo=${REPO:-}
if [ -z "$repo" ] && [ -f "$cache/git-bench-$commits/.built" ]; then
  repo=$cache/git-bench-$commits
fi
if [ -z "$repo" ]; then
  folders=${FOLDERS:-drivers/net include kernel lib fs}
  kernel=$cache/linux-source-6.1
  if [ ! -d "$kernel" ]; then
    tools/install-packages.sh bench
    mkdir -p "$cache"
    tar -xJf /usr/src/linux-source-6.1.tar.xz -C "$cache"
  fi
  repo=$cache/history-kernel-$commits-$(echo "$folders" | tr ' /' '_-')
  if [ ! -d "$repo" ]; then
    echo "Making a repository of $commits commits in $repo (once)..."
    # shellcheck disable=SC2086
    python3 bench/long_history.py "$kernel" "$repo" "$commits" $folders
  fi
fi
work=$(mktemp -d)
trap 'git -C "$repo" worktree remove --force "$work/checkout" 2>/dev/null || true; rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
less() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# The distinct C-family blobs of the first-parent history: the first
# commit's tree and every version a later diff brings in.
first=$(git -C "$repo" rev-list --first-parent HEAD | tail -n 1)
{
  git -C "$repo" ls-tree -r --full-tree "$first" | awk '$1 ~ /^100/ { print $3 "\t" $4 }'
  git -C "$repo" log --first-parent --diff-merges=first-parent --raw \
    --no-renames --no-abbrev --format= HEAD |
    awk -F'\t' '$1 ~ /^:/ { split($1, f, " "); if (f[2] ~ /^100/) print f[4] "\t" $2 }'
} | grep -iE '\.(c|cpp|cxx|cs|h|hpp|hxx)$' | cut -f1 | sort -u > "$work/blobs"
blobs=$(wc -l < "$work/blobs")
split -n "l/$cores" "$work/blobs" "$work/part."
all=$(git -C "$repo" rev-list --first-parent --count HEAD)
echo "Repository: $repo, $all first-parent commits, $blobs distinct C-family blobs, $cores cores"

floor() {
  for part in "$work"/part.*; do
    git -C "$repo" cat-file --batch < "$part" > /dev/null &
  done
  wait
}

best_floor=
best_history=
for ((round = 1; round <= runs; round++)); do
  t0=$(now); floor; t1=$(now)
  "$TALLIM" "$repo" /s --history --format=jsonl > /dev/null
  t2=$(now)
  f=$(seconds "$t0" "$t1"); h=$(seconds "$t1" "$t2")
  echo "round $round: floor ${f}s, --history ${h}s"
  if [ -z "$best_floor" ] || less "$f" "$best_floor"; then best_floor=$f; fi
  if [ -z "$best_history" ] || less "$h" "$best_history"; then best_history=$h; fi
done

# The loop, on a sample spread over the history.
git -C "$repo" worktree add -q --detach "$work/checkout" "$first"
step=$((all / sample)); [ "$step" -ge 1 ] || step=1
t0=$(now)
n=0
for commit in $(git -C "$repo" rev-list --first-parent --reverse HEAD |
  awk -v step="$step" -v sample="$sample" 'NR % step == 0 && n++ < sample'); do
  git -C "$work/checkout" checkout -q --detach "$commit"
  "$TALLIM" "$work/checkout" /s > /dev/null 2>&1
  n=$((n + 1))
done
t1=$(now)
per=$(calc "$(seconds "$t0" "$t1") / $n" 4)
loop=$(calc "$per * $all" 1)

peak=$(/usr/bin/time -f '%M' "$TALLIM" "$repo" /s --history --format=jsonl 2>&1 >/dev/null | tail -n 1)
echo
echo "--history, best of $runs:      ${best_history}s (peak ${peak} KiB)"
echo "floor (cat-file x $cores), best: ${best_floor}s"
echo "checkout and count:            ${per}s a commit, ${loop}s for all $all (from $n)"
echo "--history / floor:             $(calc "$best_history / $best_floor")"
echo "loop / --history:              $(calc "$loop / $best_history" 1)"
