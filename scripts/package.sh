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
# Or a zip for the users of Windows or DOS, from a build of its programs: the two programs, the
# example files, a README for that host's user (made from doc/zip/README.in and the opening of
# README.md), the manual pages as that host's user reads them (man/windows.roff, man/dos.roff)
# and the license, as ASCII text with CR LF line ends (under 8.3 names for DOS). Two zips of the
# same build are the same bytes. Prints the zip's path.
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

# The README of the zip for the host `$1`, as LF text: doc/zip/README.in, whose lines stand
# for both hosts or, after a line [windows] or [dos], for that host alone (up to [both]); in
# it @INTRO@ is the opening of README.md as plain text, a line "@FILE PATH" the lines of that
# file with the indent of its own, and @CONTACT@ the maintainer of debian/control.
HostReadme() {
  local intro contact
  intro=$(sed -n '2,/^## /p' "$src/README.md" | sed '$d' | sed 's/`//g; s/^- \(.*\)/\n  \1/' | fmt -w 79)
  contact=$(sed -n 's/^Maintainer: //p' "$src/debian/control")
  PourIntro=$intro PourContact=$contact awk -v host="$1" -v src="$src" '
    /^\[(windows|dos|both)\]$/ { mode = substr($0, 2, length($0) - 2); next }
    mode != "" && mode != "both" && mode != host { next }
    $0 == "@INTRO@" { print ENVIRON["PourIntro"]; next }
    /^ *@FILE / {
      indent = $0; sub(/@.*/, "", indent)
      file = $0; sub(/^ *@FILE /, "", file)
      while ((getline line < (src "/" file)) > 0) { sub(/\r$/, "", line); print indent line }
      close(src "/" file)
      next
    }
    { gsub(/@CONTACT@/, ENVIRON["PourContact"]); print }
  ' "$src/doc/zip/README.in" | cat -s | sed '1{/^$/d}'
}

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
    names=([hexpour.exe]="$build/hexpour.exe" [numpour.exe]="$build/numpour.exe" [README.txt]=readme
           [LICENSE.txt]=LICENSE [hexpour.txt]=hexpour-windows.1 [numpour.txt]=numpour-windows.1
           [BOOT.MEM]=examples/BOOT.MEM [TABLE.DEC]=examples/TABLE.DEC [conv.cmd]=doc/zip/conv.cmd)
  else
    names=([HEXPOUR.EXE]="$build/HEXPOUR.EXE" [NUMPOUR.EXE]="$build/NUMPOUR.EXE" [README.TXT]=readme
           [LICENSE.TXT]=LICENSE [HEXPOUR.TXT]=hexpour-dos.1 [NUMPOUR.TXT]=numpour-dos.1
           [BOOT.MEM]=examples/BOOT.MEM [TABLE.DEC]=examples/TABLE.DEC [CONV.BAT]=doc/zip/CONV.BAT)
  fi
  for name in "${!names[@]}"; do
    case ${names[$name]} in
      # Plain text has no italics: a placeholder (NAME, N) is written in capitals instead.
      *.1) mandoc -T ascii -O width=78 "$work/pages/man/${names[$name]}" | sed 's/_\x08\(.\)/\U\1/g; s/.\x08//g; s/$/\r/' > "$work/zip/$name" ;;
      readme) HostReadme "$host" | sed 's/$/\r/' > "$work/zip/$name" ;;
      /*) cp "${names[$name]}" "$work/zip/$name" ;;
      # The example inputs are CR LF text already.
      examples/*) cp "$src/${names[$name]}" "$work/zip/$name" ;;
      *) sed 's/\r*$/\r/' "$src/${names[$name]}" > "$work/zip/$name" ;;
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
