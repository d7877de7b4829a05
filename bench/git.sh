#!/usr/bin/env bash
# Times --rev and --diff over a repository with a long history, built once
# and cached: the Linux 6.1 sources as the first commit, then COMMITS
# commits that edit, add, rename and delete files (bench/git_history.py,
# through git fast-import). Side by side in each round:
#   - tallim --rev=HEAD /s  against  git archive HEAD | tar -x, then
#     tallim over the extracted tree;
#   - tallim --diff=<first>..HEAD  against  git diff --numstat <first> HEAD;
# and the peak memory of --rev=HEAD and of the plain walk (GNU time's, which
# is the largest of the process and the git processes it waited for: a
# cat-file's maps of the pack, git diff's rename detection).
#
#   bash bench/git.sh
#
#   RUNS=5        rounds (default 3)
#   COMMITS=3000  commits on top of the first (default 3000; a new count
#                 builds a new repository)
#   TALLIM=path   the build to time (default: build/default/tallim, built)
#   REPO=path     time this repository instead (a clone of a real project);
#                 --diff then runs from FROM (default: HEAD~1000) to HEAD
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-3}
commits=${COMMITS:-3000}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tallimer
kernel=$cache/linux-source-6.1
archive=/usr/src/linux-source-6.1.tar.xz

tools/install-packages.sh bench
if [ -z "${TALLIM:-}" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target tallim >/dev/null
  TALLIM=$PWD/build/default/tallim
fi

if [ -n "${REPO:-}" ]; then
  repo=$REPO
  from=$(git -C "$repo" rev-parse "${FROM:-HEAD~1000}")
else
  repo=$cache/git-bench-$commits
  if [ ! -f "$repo/.built" ]; then
    if [ ! -d "$kernel" ]; then
      mkdir -p "$cache"
      tar -xJf "$archive" -C "$cache"
    fi
    echo "Building $repo (once)..."
    rm -rf "$repo"
    git init -q -b main "$repo"
    # The kernel tree as the first commit, without a second copy on disk:
    # the work tree is the unpacked sources, every file of them (-f: its
    # own .gitignore files name some of what the release ships).
    git -C "$kernel" --git-dir="$repo/.git" --work-tree=. add -A -f
    git -C "$kernel" --git-dir="$repo/.git" --work-tree=. \
      -c user.name=bench -c user.email=bench@example.org commit -q -m "6.1"
    python3 bench/git_history.py "$repo" "$commits" |
      git -C "$repo" fast-import --quiet --force
    touch "$repo/.built"
  fi
  from=$(git -C "$repo" rev-list --max-parents=0 HEAD)
fi
# --rev and --diff read only the object database: the work tree of the
# built repository holds no files at all.
work=$(mktemp -d /tmp/tallim-git-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

rev_times=() archive_times=() diff_times=() numstat_times=()
for ((round = 0; round < runs; round++)); do
  rev_times+=("$(seconds "$TALLIM" "$repo" /s --rev=HEAD)")
  archive_times+=("$(seconds bash -c "rm -rf '$work/x' && mkdir '$work/x' &&
    git -C '$repo' archive HEAD | tar -x -C '$work/x' && '$TALLIM' '$work/x' /s")")
  diff_times+=("$(seconds "$TALLIM" "$repo" /s --diff="$from..HEAD")")
  numstat_times+=("$(seconds git -C "$repo" diff --numstat -M "$from" HEAD)")
done
rev=$(printf '%s\n' "${rev_times[@]}" | median)
arc=$(printf '%s\n' "${archive_times[@]}" | median)
dif=$(printf '%s\n' "${diff_times[@]}" | median)
num=$(printf '%s\n' "${numstat_times[@]}" | median)
files=$(git -C "$repo" diff --name-only -M "$from" HEAD | wc -l)
rev_kib=$(/usr/bin/time -f %M "$TALLIM" "$repo" /s --rev=HEAD 2>&1 >/dev/null | tail -1)
walk_kib=$(/usr/bin/time -f %M "$TALLIM" "$work/x" /s 2>&1 >/dev/null | tail -1)
diff_kib=$(/usr/bin/time -f %M "$TALLIM" "$repo" /s --diff="$from..HEAD" 2>&1 >/dev/null | tail -1)
printf 'repository %s, %d rounds, %d processors\n' "$repo" "$runs" "$(nproc)"
printf '  --rev=HEAD                        %8.2f s   peak %7d KiB (with git)\n' "$rev" "$rev_kib"
printf '  git archive | tar -x, then count  %8.2f s   (count alone: peak %d KiB)\n' "$arc" "$walk_kib"
printf '  ratio                             %8.2f     (wanted at most 0.5)\n' "$(echo "$rev / $arc" | bc -l)"
printf '  --diff=<first>..HEAD (%d files)   %8.2f s   peak %7d KiB (with git)\n' "$files" "$dif" "$diff_kib"
printf '  git diff --numstat -M             %8.2f s\n' "$num"
printf '  ratio                             %8.2f     (wanted at most 2)\n' "$(echo "$dif / $num" | bc -l)"
