#!/usr/bin/env bash
# Builds the Debian package as a distribution builds it: dpkg-buildpackage -us -uc -b on a clean
# copy of the source tree (debian/ holds the recipe, debian/changelog the version). Prints the
# path of the .deb; the .changes and .buildinfo go beside it. Installs the packaging tools first
# when they are missing (as root; another user is shown the command).
#
#   package.sh [OUT_DIR [WORK_DIR]]
#     OUT_DIR   where the package goes (default: build-deb in the source tree)
#     WORK_DIR  where the clean copy is built (default: OUT_DIR/work)
#   Relative folders are taken from the folder the script is called from.
set -euo pipefail
source "$(dirname "$0")/common.sh"
AnswerHelp "$0" "$@"
src=$(cd "$(dirname "$0")/.." && pwd)
source "$src/scripts/stages.sh"
EnsurePackages package >&2
out=$(realpath -m "${1:-$src/build-deb}")
work=$(realpath -m "${2:-$out/work}")
# The package's files get their modes from debhelper, whatever the caller's umask.
umask 022

package=hexpour-numpour
rm -rf "$work"
mkdir -p "$work/$package" "$out"
CopySourceTree "$src" "$work/$package"
(cd "$work/$package" && dpkg-buildpackage -us -uc -b > "$work/build.log" 2>&1) || {
  tail -n 30 "$work/build.log" >&2
  exit 1
}
version=$(cd "$work/$package" && dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
for file in "$work/${package}_${version}_$arch".{deb,changes,buildinfo} "$work/${package}-dbgsym_${version}_$arch".deb; do
  [ -e "$file" ] && cp "$file" "$out/"
done
echo "$out/${package}_${version}_$arch.deb"
