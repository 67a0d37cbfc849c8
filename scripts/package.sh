#!/usr/bin/env bash
# Builds the Debian package as a distribution builds it: dpkg-buildpackage -us -uc -b on a clean
# copy of the source tree (debian/ holds the recipe, debian/changelog the version). Prints the
# path of the .deb; the .changes and .buildinfo go beside it. Installs the packaging tools first
# when they are missing (as root; another user is shown the command).
#
#   package.sh [OUT_DIR [WORK_DIR]]
#     OUT_DIR   where the package goes (default: build-deb in the source tree)
#     WORK_DIR  where the clean copy is built (default: OUT_DIR/work)
#
# Or a zip for the users of Windows or DOS, from a build of its programs: the two programs, and
# the README, the license, doc/hosts.md and the manual pages as text with CR LF line ends (under
# 8.3 names for DOS). Two zips of the same build are the same bytes. Prints the zip's path.
#
#   package.sh windows|dos BUILD_DIR [OUT_DIR]
#     BUILD_DIR  the build folder (build-windows, build-dos)
#     OUT_DIR    where the zip goes (default: BUILD_DIR)
#   Relative folders are taken from the folder the script is called from.
set -euo pipefail
source "$(dirname "$0")/common.sh"
AnswerHelp "$0" "$@"
src=$(cd "$(dirname "$0")/.." && pwd)
source "$src/scripts/stages.sh"

# The zip of a Windows or DOS build.
MakeZip() {
  local host=$1 build out work date version stamp
  build=$(realpath "$2")
  out=$(realpath -m "${3:-$build}")
  EnsurePackages zip >&2
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  # The manual pages, made from their template by a configure of their own; their title line
  # holds the release date and the version, both from debian/changelog.
  cmake -S "$src" -B "$work/pages" -DBUILD_TESTING=OFF > /dev/null
  read -r date version < <(sed -n 's/^\.TH [^ ]* 1 "\([^"]*\)" "[^ ]* \([^"]*\)".*/\1 \2/p' "$work/pages/man/hexpour.1")
  # Every file gets that date, so that two zips are the same bytes.
  stamp=$(date -u -d "$date" +%Y%m%d%H%M.%S)
  mkdir -p "$work/zip" "$out"
  local -A names
  if [ "$host" = windows ]; then
    names=([hexpour.exe]="$build/hexpour.exe" [numpour.exe]="$build/numpour.exe" [README.txt]=README.md
           [LICENSE.txt]=LICENSE [hosts.txt]=doc/hosts.md [hexpour.txt]=hexpour.1 [numpour.txt]=numpour.1)
  else
    names=([HEXPOUR.EXE]="$build/HEXPOUR.EXE" [NUMPOUR.EXE]="$build/NUMPOUR.EXE" [README.TXT]=README.md
           [LICENSE.TXT]=LICENSE [HOSTS.TXT]=doc/hosts.md [HEXPOUR.TXT]=hexpour.1 [NUMPOUR.TXT]=numpour.1)
  fi
  for name in "${!names[@]}"; do
    case ${names[$name]} in
      *.1) mandoc -T ascii -O width=78 "$work/pages/man/${names[$name]}" | sed 's/.\x08//g; s/$/\r/' > "$work/zip/$name" ;;
      /*) cp "${names[$name]}" "$work/zip/$name" ;;
      *) sed 's/$/\r/' "$src/${names[$name]}" > "$work/zip/$name" ;;
    esac
    touch -t "$stamp" "$work/zip/$name"
  done
  local zip="$out/hexpour-numpour-$version-$host.zip"
  rm -f "$zip"
  (cd "$work/zip" && printf '%s\n' "${!names[@]}" | LC_ALL=C sort | TZ=UTC zip -X -D -q "$zip" -@)
  echo "$zip"
}

case ${1:-} in
  windows | dos)
    [ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: package.sh windows|dos BUILD_DIR [OUT_DIR]" >&2; exit 2; }
    MakeZip "$@"
    exit 0
    ;;
esac
if [ $# -gt 2 ] || [[ ${1:-} == -* ]]; then
  echo "usage: package.sh [OUT_DIR [WORK_DIR]] | package.sh windows|dos BUILD_DIR [OUT_DIR]" >&2
  exit 2
fi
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
