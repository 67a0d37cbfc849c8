#!/usr/bin/env bash
# Installs into a scratch prefix and builds the Debian package, then runs the installed
# programs on the shipped examples and renders their manual pages.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same output as the built programs give, and manual pages that render.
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
    page="$prefix/share/man/man1/$1.1"
    test -s "$page"
    mandoc -T lint -W warning "$page"
    mandoc -T utf8 "$page" | sed "s/.\x08//g" > "$run/page.txt"  # without the overstrike of bold
    grep -q "EXIT STATUS" "$run/page.txt"
  done
  test -s "$prefix/share/doc/pour/README.md"
  test -s "$prefix/share/doc/pour/LICENSE"
}

cmake --install "$build" --prefix "$work/prefix" > /dev/null
check "$work/prefix"
echo "installed into a prefix: ok"

(cd "$build" && cpack -G DEB -B "$work/package" > /dev/null)
deb=$(ls "$work"/package/*.deb)
dpkg-deb -x "$deb" "$work/root"
test "$(dpkg-deb -f "$deb" Package)" = pour
version=$(sed -n 's/^project(pour VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
test "$(dpkg-deb -f "$deb" Version)" = "$version"
dpkg-deb -f "$deb" Maintainer | grep -q .
check "$work/root/usr"
grep -q "hexpour $version" "$work/root/usr/share/man/man1/hexpour.1"  # the version, shown in the page
echo "package $(basename "$deb"): ok"
