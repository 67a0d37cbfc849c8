#!/usr/bin/env bash
# Builds both programs in a folder of their own and converts the shipped examples in a scratch
# copy, showing the bytes. Installs g++, cmake and make first when they are missing.
#   examples.sh               no arguments; examples.sh --help prints this
set -euo pipefail
source "$(dirname "$0")/common.sh"
AnswerHelp "$0" "$@"
[ $# -eq 0 ] || { echo "usage: examples.sh (no arguments)" >&2; exit 2; }
cd "$(dirname "$0")/.."
source scripts/stages.sh
EnsurePackages examples
cmake --preset examples > /dev/null
cmake --build --preset examples > /dev/null
work=build-examples/examples
rm -rf "$work" && mkdir -p "$work" && cp examples/* "$work"
cd "$work"
../hexpour BOOT
od -A d -t x1 BOOT.DAT
../numpour TABLE.DEC
od -A d -t x1 TABLE.DAT
echo "The programs are in build-examples/; this puts them on PATH, in the source folder:"
echo '  export PATH="$PWD/build-examples:$PATH"'
