#!/usr/bin/env bash
# Installs the packages that the groups named on the command line need (see
# tools/packages.txt) and that this Debian or Ubuntu machine lacks. When
# nothing is missing it changes nothing and asks no mirror, so CI and a
# developer may run it before every build. As root it runs apt-get itself;
# otherwise through sudo.
#
#   tools/install-packages.sh build tests
#   tools/install-packages.sh --list tests     # the packages, one a line
set -euo pipefail

list_file=$(dirname "$0")/packages.txt

usage() {
  echo "usage: $0 [--list] GROUP..." >&2
  echo "groups: $(sed -n 's/^\[\(.*\)\]$/\1/p' "$list_file" | tr '\n' ' ')" >&2
  exit 2
}

list_only=false
if [ "${1-}" = --list ]; then
  list_only=true
  shift
fi
[ $# -gt 0 ] || usage

# The packages of the named groups in file order, each once.
wanted=()
for group in "$@"; do
  grep -qx "\[$group\]" "$list_file" || {
    echo "install-packages: no group [$group] in $list_file" >&2
    usage
  }
  while read -r package; do
    case " ${wanted[*]} " in *" $package "*) ;; *) wanted+=("$package") ;; esac
  done < <(sed -n "/^\[$group\]\$/,/^\[/{/^[^#[]/p}" "$list_file")
done

if $list_only; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "install-packages: this is not a Debian or Ubuntu system; install" \
    "these by hand: ${wanted[*]}" >&2
  exit 1
fi

# What an installed package provides counts as installed: a Node.js from
# another archive carries its own npm, and asking apt for Debian's would
# remove it.
provided=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
  sed -n 's/^.i.|//p' | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | tr '\n' ' ') "

missing=()
foreign_arches=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  case $status in ?i*) continue ;; esac
  case $package in
    *:*) ;;
    *) case $provided in *" $package "*) continue ;; esac ;;
  esac
  missing+=("$package")
  case $package in
    *:*) foreign_arches+=("${package#*:}") ;;
  esac
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "install-packages: missing ${missing[*]}; run this as root, or" \
      "install sudo" >&2
    exit 1
  }
  sudo=(sudo)
fi

echo "install-packages: installing ${missing[*]}" >&2
for arch in "${foreign_arches[@]}"; do
  dpkg --print-foreign-architectures | grep -qx "$arch" ||
    "${sudo[@]}" dpkg --add-architecture "$arch"
done
# Another apt-get at work (an unattended upgrade, a second job) holds the
# lock for a while: wait for it rather than fail.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${wait_for_lock[@]}" update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get "${wait_for_lock[@]}" install -y -q "${missing[@]}"
