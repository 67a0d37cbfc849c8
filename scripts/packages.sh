#!/usr/bin/env bash
# Prints the Debian packages that the stages named need, on one line, from scripts/stages.sh:
# for an apt-get install by hand.
#   packages.sh STAGE...      stages: examples, package, and those of scripts/test.sh --help
set -euo pipefail
source "$(dirname "$0")/common.sh"
AnswerHelp "$0" "$@"
source "$(dirname "$0")/stages.sh"
[ $# -gt 0 ] || { echo "usage: packages.sh STAGE..." >&2; exit 2; }
for stage in "$@"; do
  [ -n "${StagePackages[$stage]+set}" ] || { echo "no stage '$stage'" >&2; exit 2; }
  echo ${StagePackages[$stage]}
done | tr ' ' '\n' | awk '!seen[$0]++' | tr '\n' ' ' | sed 's/ $/\n/'
