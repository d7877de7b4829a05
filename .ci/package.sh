#!/usr/bin/env bash
# CI: make the Debian package from the default build, install it, run the
# installed program and remove it again; and, once there is a Windows build,
# make its .zip and look inside. Runs as root, like the rest of .ci.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

tools/install-packages.sh package

# Builds the `package` target of a preset and prints the path of the one
# package CPack reports.
make_package() {
  local preset=$1 log
  cmake --preset "$preset" >/dev/null
  log=$(cmake --build --preset "$preset" --target package)
  printf '%s\n' "$log" >&2
  sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log"
}

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

deb=$(make_package default)
[ -f "$deb" ] || fail "no .deb was made"
dpkg-deb --info "$deb"
contents=$(dpkg-deb --contents "$deb")
printf '%s\n' "$contents"
for file in ./usr/bin/tallim ./usr/share/man/man1/tallim.1.gz \
    ./usr/share/doc/tallimer/copyright ./usr/share/doc/tallimer/changelog.gz \
    ./usr/share/bash-completion/completions/tallim; do
  grep -q " $file\$" <<<"$contents" || fail "$deb lacks $file"
done
dpkg-deb --field "$deb" Depends | grep -q 'libc6' ||
  fail "$deb has no Depends worked out by dpkg-shlibdeps"
# Debian's package checker: no error and no warning, save those listed with
# their reasons in packaging/lintian-overrides. lintian says so when it runs
# as root, which CI does.
lintian --info --pedantic --fail-on error,warning "$deb" ||
  fail "lintian finds fault with $deb"

package=$(dpkg-deb --field "$deb" Package)
# Through apt-get, which waits up to ten minutes for another process to let
# go of the package manager's lock where dpkg would fail at once (an
# unattended upgrade, another CI job on the same machine).
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=600 "$@"
}
trap 'apt_get remove "$package" >/dev/null 2>&1 || true' EXIT
case $deb in
  /*) apt_get install "$deb" ;;
  *) apt_get install "./$deb" ;;
esac
[ "$(command -v tallim)" = /usr/bin/tallim ] ||
  fail "tallim is not the installed /usr/bin/tallim"
help=$(tallim --help)
printf '%s\n' "$help"
grep -q '^Syntax:' <<<"$help" || fail "tallim --help shows no syntax help"
tallim src /s | tail -n 1 | grep -qx 'Done\.' ||
  fail "the installed tallim did not finish a count"
if command -v man >/dev/null; then
  [ "$(man -w tallim)" = /usr/share/man/man1/tallim.1.gz ] ||
    fail "man does not find the installed manual page"
fi
apt_get remove "$package"
trap - EXIT
[ ! -e /usr/bin/tallim ] || fail "removing $package left /usr/bin/tallim behind"

# The Windows .zip, as soon as the build has a Windows preset.
if cmake --list-presets 2>/dev/null | grep -q '"windows-i686"'; then
  zip=$(make_package windows-i686)
  [ -f "$zip" ] || fail "no .zip was made"
  listing=$(cmake -E tar tf "$zip")
  printf '%s\n' "$listing"
  for file in tallim.exe LICENSE README.md; do
    grep -q "^[^/]*/$file\$" <<<"$listing" || fail "$zip lacks $file"
  done
fi
