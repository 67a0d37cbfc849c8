#!/usr/bin/env bash
# Installs into a scratch prefix and builds the Debian package, then runs the installed
# programs on the shipped examples, renders their manual pages at 80 columns, checks the
# package with lintian, and builds it a second time elsewhere for the same bytes.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
AnswerHelp "$0" "$@"
[ $# -eq 2 ] || { echo "usage: install_test.sh BUILD_DIR SOURCE_DIR" >&2; exit 2; }
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
docdir=share/doc/hexpour-numpour

# The same output as the built programs give, and manual pages that render at 80 columns.
check() {
  local prefix=$1 run="$work/run-$RANDOM"
  mkdir -p "$run/built" "$run/installed"
  cp "$source"/examples/* "$run/built"
  cp "$source"/examples/* "$run/installed"
  for pair in "hexpour BOOT" "numpour TABLE"; do
    set -- $pair
    (cd "$run/built" && "$build/$1" "$2" > out.txt)
    (cd "$run/installed" && "$prefix/bin/$1" "$2" > out.txt)
    cmp "$run/built/out.txt" "$run/installed/out.txt"
    cmp "$run/built/$2.DAT" "$run/installed/$2.DAT"
    page=$(ls "$prefix/share/man/man1/$1.1"*)
    test -s "$page"
    if [[ $page == *.gz ]]; then gzip -dc "$page" > "$run/$1.1"; page=$run/$1.1; fi
    mandoc -T lint -W warning "$page"
    MANWIDTH=80 man --warnings -l "$page" 2> "$run/warnings" > "$run/page.txt"
    if [ -s "$run/warnings" ]; then cat "$run/warnings"; exit 1; fi
    test "$(LC_ALL=C.UTF-8 wc -L < "$run/page.txt")" -le 80 || { echo "$1(1) is wider than 80 columns"; exit 1; }
    grep -q "EXIT STATUS" "$run/page.txt"
    # apropos finds the page by what it does.
    grep -q "^$1 \\\\- convert " "$page" || { echo "$1(1): NAME does not say what it converts"; exit 1; }
    # apropos takes the NAME line as man shows it: one line.
    sed -n '/^NAME$/{n;p;n;p}' "$run/page.txt" | { read -r name; read -r after; [[ $name == "$1 - convert "* && -z $after ]]; } ||
      { echo "$1(1): its NAME line wraps at 80 columns"; exit 1; }
  done
  test -s "$prefix/$docdir/README.md" || test -s "$prefix/$docdir/README.md.gz"
  # The document the README points to, where it points.
  test -s "$prefix/$docdir/doc/hosts.md" || test -s "$prefix/$docdir/doc/hosts.md.gz"
}

cmake --install "$build" --prefix "$work/prefix" > /dev/null
check "$work/prefix"
echo "installed into a prefix: ok"

deb=$(bash "$source/scripts/package.sh" "$work/package" "$work/tree")
dpkg-deb -x "$deb" "$work/root"
test "$(dpkg-deb -f "$deb" Package)" = hexpour-numpour
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
test "$(dpkg-deb -f "$deb" Version)" = "$version"
grep -q "^CMAKE_PROJECT_VERSION:STATIC=$version\$" "$build/CMakeCache.txt" || { echo "the build's version is not $version"; exit 1; }
dpkg-deb -f "$deb" Maintainer | grep -q .
check "$work/root/usr"
zgrep -q "hexpour $version" "$work/root/usr/share/man/man1/hexpour.1.gz"  # the version, shown in the page
test -s "$work/root/usr/$docdir/copyright"
test -s "$work/root/usr/$docdir/changelog.gz"
# No error or warning on the whole upload; the info tags left are overridden, each with its reason.
changes=${deb%.deb}.changes
if command -v lintian > /dev/null; then
  lintian -EvIL +pedantic --fail-on error,warning,info "$changes" 2>&1 | grep -v "running with root privileges" || true
  lintian --fail-on error,warning,info "$changes" > /dev/null 2>&1 || { echo "lintian finds fault with the package"; exit 1; }
else
  echo "lintian not found: the package's check is skipped"
fi
# Another build folder, the same bytes.
again=$(bash "$source/scripts/package.sh" "$work/again" "$work/tree2")
cmp "$deb" "$again" || { echo "two builds of the package differ"; exit 1; }
echo "package $(basename "$deb"): ok"
