# bash completion for tallim: its options in each of their forms, the values
# of those that take one, and directories for the path to count.
#
# Installed as share/bash-completion/completions/tallim, where bash-completion
# loads it the first time tallim is completed; without bash-completion,
# `source` it from ~/.bashrc. It needs nothing from bash-completion itself.

# The options that stand alone. Each of the four short-named ones is also
# written with "/" or "-".
_tallim_flags=(
  help noheader subdir verbose
  by-directory by-language version gitignore skip-generated no-follow exact
  if0 explain all-extensions history as-listed
)
# The options that take a value after "=".
_tallim_valued=(
  format output by-directory exclude exclude-from files-from files0-from
  max-depth ext header-ext generated-marker rev diff history
)

_tallim() {
  local cur=${COMP_WORDS[COMP_CWORD]} option=
  COMPREPLY=()
  # "=" breaks words for bash, so "--format=js" arrives as "--format", "="
  # and "js", and "--format=" as "--format" and "=".
  if [ "$cur" = "=" ] && [ "$COMP_CWORD" -ge 1 ]; then
    option=${COMP_WORDS[COMP_CWORD - 1]}
    cur=
  elif [ "$COMP_CWORD" -ge 2 ] && [ "${COMP_WORDS[COMP_CWORD - 1]}" = "=" ]; then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [ "$COMP_CWORD" -ge 1 ]; then
    # The value as the next word, "--format json"; but the values of
    # --by-directory and --history are optional, so the word after either
    # may be a path.
    local previous=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ $previous == --* && $previous != --by-directory &&
      $previous != --history &&
      " ${_tallim_valued[*]} " == *" ${previous#--} "* ]]; then
      option=$previous
    fi
  fi

  if [ -n "$option" ]; then
    case $option in
      --format)
        mapfile -t COMPREPLY < <(compgen -W 'text table json jsonl csv svg' -- "$cur") ;;
      --output | --exclude | --exclude-from)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
      --files-from | --files0-from)
        # "-" is standard input, as in `git ls-files -z | tallim --files0-from=-`.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -W '-' -- "$cur"; compgen -f -- "$cur") ;;
      --rev | --diff)
        # HEAD, and the branches and tags of the repository here, if any.
        mapfile -t COMPREPLY < <(compgen -W "HEAD $(git for-each-ref \
          --format='%(refname:short)' refs/heads refs/tags 2>/dev/null)" \
          -- "$cur") ;;
    esac
    # --max-depth, --by-directory, --ext and --header-ext take a number or a
    # list, which nothing here can guess.
    return 0
  fi

  local words=() word
  case $cur in
    --*)
      for word in "${_tallim_flags[@]}"; do words+=("--$word"); done
      for word in "${_tallim_valued[@]}"; do words+=("--$word="); done ;;
    -*)
      for word in help noheader subdir verbose; do words+=("-$word"); done ;;
    /*)
      # Both an option and an absolute path begin with "/".
      for word in help noheader subdir verbose; do words+=("/$word"); done ;;
  esac
  if [ ${#words[@]} -gt 0 ]; then
    mapfile -t COMPREPLY < <(compgen -W "${words[*]}" -- "$cur")
  fi
  case $cur in
    -*) ;;
    *)
      compopt -o filenames 2>/dev/null
      mapfile -t -O ${#COMPREPLY[@]} COMPREPLY < <(compgen -d -- "$cur") ;;
  esac
  # An option that wants its value goes on straight after the "=".
  if [ ${#COMPREPLY[@]} -eq 1 ] && [ "${COMPREPLY[0]: -1}" = "=" ]; then
    compopt -o nospace 2>/dev/null
  fi
  return 0
}
complete -F _tallim tallim
