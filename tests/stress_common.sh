# Sourced by tests/hostile_trees.sh and tests/walk_limits.sh: their
# arguments, and the pass and fail lines they write.
#
#   <script> <tallim> [--sanitized]
# --sanitized: the program carries sanitizers; checks of memory or stack
# that shadow memory would spoil are left out.

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 <tallim> [--sanitized]" >&2
  exit 2
fi
program=$(realpath "$1")
sanitized=0
[ "${2:-}" = "--sanitized" ] && sanitized=1

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# finish NAME: the closing line, and the exit status.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$1: $failures failure(s)" >&2
    exit 1
  fi
  echo "$1: all passed"
}
