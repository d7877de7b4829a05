#!/usr/bin/env bash
# completions/tallim.bash in a bash of its own, with no start-up files: it
# must register _tallim for tallim, and each line below, completed with the
# cursor at its end, must offer exactly the words given. The words are what
# readline would put in place of the word being completed. compopt is a
# stand-in that writes down what was asked of it, so that "no space after
# the =" is seen too.
#
#   tests/completion_test.sh <completion script>
set -euo pipefail

script=$(cd "$(dirname "${1:?usage: $0 <completion script>}")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A tree to complete paths in.
mkdir -p "$work/tree/alpha" "$work/tree/alps dir" "$work/tree/beta" "$work/tree/-x"
touch "$work/tree/alpha.c" "$work/tree/list.txt"

# line | the words offered, sorted, separated by ","; none when empty |
# what compopt was asked
cases=(
  "tallim --for|--format=|-o nospace"
  "tallim src /s --for|--format=|-o nospace"
  "tallim --format=|csv,json,jsonl,svg,table,text|"
  "tallim --format=t|table,text|"
  "tallim --format=js|json,jsonl|"
  "tallim --format=x||"
  "tallim --format js|json,jsonl|"
  "tallim --output al|alpha,alpha.c,alps dir|-o filenames"
  "tallim --by-directory al|alpha,alps dir|-o filenames"
  "tallim --output=al|alpha,alpha.c,alps dir|-o filenames"
  "tallim --files0-from=|-,-x,alpha,alpha.c,alps dir,beta,list.txt|-o filenames"
  "tallim --files-from=-|-,-x|-o filenames"
  "tallim --files-from=- --as|--as-listed|"
  "tallim --max-depth=||"
  "tallim --by-d|--by-directory,--by-directory=|"
  "tallim --by-directory=||"
  "tallim --hi|--history,--history=|"
  "tallim --history al|alpha,alps dir|-o filenames"
  "tallim --no|--no-follow,--noheader|"
  "tallim --ex|--exact,--exclude-from=,--exclude=,--explain,--ext=|"
  "tallim --v|--verbose,--version|"
  "tallim --if|--if0|"
  "tallim --gen|--generated-marker=|-o nospace"
  "tallim --re|--rev=|-o nospace"
  "tallim --rev=H|HEAD|"
  "tallim --rev H|HEAD|"
  "tallim --di|--diff=|-o nospace"
  "tallim --diff=HE|HEAD|"
  "tallim --al|--all-extensions|"
  "tallim -s|-subdir|"
  "tallim -|-help,-noheader,-subdir,-verbose|"
  "tallim /h|/help|-o filenames"
  "tallim @tree@/al|@tree@/alpha,@tree@/alps dir|-o filenames"
  "tallim al|alpha,alps dir|-o filenames"
  "tallim |-x,alpha,alps dir,beta|-o filenames"
  "tallim alpha /s be|beta|-o filenames"
)

# After "--", the four words and every long option the program knows, as
# src/cli/options.cc lists them: none left out of the completion, none that
# the program does not take.
options_cc=$(dirname "$script")/../src/cli/options.cc
all=$({
  printf -- '--%s\n' help noheader subdir verbose
  sed -n 's/^ *{"\([a-z0-9-]*\)", LongOptionId::k[A-Za-z0-9]*, OptionValue::k\([A-Za-z]*\)},$/\1 \2/p' \
    "$options_cc" |
    while read -r name value; do
      case $value in
        Required) echo "--$name=" ;;
        None) echo "--$name" ;;
        *) printf -- '--%s\n--%s=\n' "$name" "$name" ;;
      esac
    done
} | LC_ALL=C sort | paste -sd, -)
cases+=("tallim --|$all|")

failures=0
for case in "${cases[@]}"; do
  case=${case//@tree@/$work/tree}
  IFS='|' read -r line expected expected_opts <<<"$case|"
  # Words as bash splits them: at blanks, and "=" as a word of its own.
  words=()
  read -ra words <<<"${line//=/ = }"
  [ "${line: -1}" = " " ] && words+=("")
  # shellcheck disable=SC2016  # the script is for the inner bash to expand
  got=$(cd "$work/tree" && env -i PATH="$PATH" HOME="$work" bash --norc --noprofile -c '
    source "$1" || exit 1
    scratch=$2
    [ "$(complete -p tallim)" = "complete -F _tallim tallim" ] || {
      echo "not registered: $(complete -p tallim 2>&1)"
      exit 1
    }
    compopt() { opts+=("$*"); }
    opts=()
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    _tallim tallim "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    # An option and an absolute path both begin with "/": of the absolute
    # paths, only those in the scratch tree are the same on every machine.
    printf "%s\n" "${COMPREPLY[@]}" |
      grep -E -e "^[^/]" -e "^/(help|noheader|subdir|verbose)\$" -e "^$scratch/" |
      LC_ALL=C sort | tr "\n" ","
    printf "|%s" "${opts[*]}"
  ' _ "$script" "$work" "${words[@]}" 2>&1) || true
  want="${expected:+$expected,}|$expected_opts"
  if [ "$got" != "$want" ]; then
    failures=$((failures + 1))
    echo "FAIL: completing \"$line\""
    echo "  got:      $got"
    echo "  expected: $want"
  fi
done
echo "completion: ${#cases[@]} cases, $failures failed"
[ "$failures" -eq 0 ]
