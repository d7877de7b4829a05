#!/usr/bin/env bash
# What reference.py compares: the program's own --explain --exact lines for
# the files named as arguments (headers named .hh and .tcc
# too, as /usr/include has them). The program is $TALLIM.
set -euo pipefail
[ $# -eq 0 ] && exit 0
printf '%s\0' "$@" | "$TALLIM" --explain --exact --ext=hh,tcc --files0-from=-
