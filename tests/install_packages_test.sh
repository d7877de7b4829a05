#!/usr/bin/env bash
# tools/install-packages.sh against a fake dpkg database: each case names the
# installed packages, who runs it and the groups asked for, and gives every
# command the script ran that changes the machine, in order. apt-get, dpkg,
# sudo and id are stand-ins that only write down how they were called.
#
#   tests/install_packages_test.sh <source dir>
set -euo pipefail

source_dir=$(cd "${1:?usage: $0 <source dir>}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The script under test beside a list of its own, so that the cases do not
# change when the real list does.
mkdir -p "$work/tools" "$work/bin"
cp "$source_dir/tools/install-packages.sh" "$work/tools/"
cat >"$work/tools/packages.txt" <<'LIST'
# A comment, and a group named in a comment: [tests]

[build]
cmake
g++

[tests]
# A package that is in two groups is asked for once.
g++
npm
wine32:i386
LIST

# Only these tools, so that a real sudo or apt-get is never found.
for tool in bash sed grep tr dirname env cat; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
# The fake database: one "<name> <status> <provides...>" a line.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/bash
shift 2
if [ $# -eq 0 ]; then
  while read -r name status provides; do
    printf '%-3s|%s\n' "$status" "$provides"
  done <"$FAKE_DB"
  exit 0
fi
while read -r name status provides; do
  [ "$name" = "$1" ] && { printf '%-3s' "$status"; exit 0; }
done <"$FAKE_DB"
exit 1
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $* DEBIAN_FRONTEND=${DEBIAN_FRONTEND-}" >>"$FAKE_LOG"
STUB
cat >"$work/bin/dpkg" <<'STUB'
#!/bin/bash
case $1 in
  --print-foreign-architectures) printf '%s\n' $FAKE_ARCHES ;;
  *) echo "dpkg $*" >>"$FAKE_LOG" ;;
esac
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/bash
echo "$FAKE_UID"
STUB
cat >"$work/sudo" <<'STUB'
#!/bin/bash
echo "sudo:" >>"$FAKE_LOG"
exec "$@"
STUB
chmod +x "$work/bin/"* "$work/sudo"

lock='-o DPkg::Lock::Timeout=600'
update="apt-get $lock update -q DEBIAN_FRONTEND="
install="apt-get $lock install -y -q"
all_there='cmake ii |g++ ii |npm ii |wine32:i386 ii '

# name | uid | sudo on PATH | foreign architectures | database | groups |
# exit code | the log, lines split by ";"
cases=(
  "nothing missing asks no mirror|0|no||$all_there|build tests|0|"
  "one missing, as root|0|no|i386|cmake un |g++ ii |npm ii |wine32:i386 ii |build tests|0|$update;$install cmake DEBIAN_FRONTEND=noninteractive"
  "only the groups asked for|0|no||g++ ii |npm un |wine32:i386 un |build|0|$update;$install cmake DEBIAN_FRONTEND=noninteractive"
  "a package in two groups once|0|no|i386|g++ un |cmake ii |npm ii |wine32:i386 ii |build tests|0|$update;$install g++ DEBIAN_FRONTEND=noninteractive"
  "held counts as installed|0|no|i386|cmake hi |g++ ii |npm ii |wine32:i386 ii |build tests|0|"
  "removed but configured is missing|0|no|i386|cmake rc |g++ ii |npm ii |wine32:i386 ii |build|0|$update;$install cmake DEBIAN_FRONTEND=noninteractive"
  "provided by an installed package|0|no|i386|cmake ii |g++ ii |nodejs ii nodejs-doc, npm (= 9.0)|wine32:i386 ii |build tests|0|"
  "provided by a removed package|0|no|i386|cmake ii |g++ ii |nodejs rc npm|wine32:i386 ii |tests|0|$update;$install npm DEBIAN_FRONTEND=noninteractive"
  "a foreign architecture is added first|0|no||cmake ii |g++ ii |npm ii |tests|0|dpkg --add-architecture i386;$update;$install wine32:i386 DEBIAN_FRONTEND=noninteractive"
  "not root: through sudo|1000|yes|i386|cmake un |g++ ii |npm ii |wine32:i386 ii |build|0|sudo:;$update;sudo:;$install cmake DEBIAN_FRONTEND=noninteractive"
  "not root, nothing missing: no sudo|1000|yes||$all_there|build tests|0|"
  "not root and no sudo: stops|1000|no|i386|cmake un |g++ ii |build|1|"
  "an unknown group|0|no||$all_there|build nope|2|"
)

failures=0
for case in "${cases[@]}"; do
  IFS='|' read -r name uid has_sudo arches rest <<<"$case"
  # The database is every field up to the groups; the last three are fixed.
  IFS="|" read -ra fields <<<"$rest|"
  count=${#fields[@]}
  expected_log=${fields[count - 1]}
  expected_code=${fields[count - 2]}
  groups=${fields[count - 3]}
  printf '%s\n' "${fields[@]:0:count-3}" >"$work/db"
  : >"$work/log"
  path=$work/bin
  if [ "$has_sudo" = yes ]; then
    mkdir -p "$work/sudo-bin" && cp "$work/sudo" "$work/sudo-bin/"
    path=$work/sudo-bin:$path
  fi
  code=0
  # shellcheck disable=SC2086  # the groups are words
  env -i PATH="$path" FAKE_DB="$work/db" FAKE_LOG="$work/log" \
    FAKE_UID="$uid" FAKE_ARCHES="$arches" \
    "$work/bin/bash" "$work/tools/install-packages.sh" $groups \
    >/dev/null 2>"$work/err" || code=$?
  rm -rf "$work/sudo-bin"
  log=$(tr '\n' ';' <"$work/log")
  log=${log%;}
  if [ "$code" != "$expected_code" ] || [ "$log" != "$expected_log" ]; then
    failures=$((failures + 1))
    echo "FAIL: $name"
    echo "  exit code $code, expected $expected_code"
    echo "  ran:      $log"
    echo "  expected: $expected_log"
    sed 's/^/  stderr: /' "$work/err"
  fi
done
echo "install-packages: ${#cases[@]} cases, $failures failed"
[ "$failures" -eq 0 ]
