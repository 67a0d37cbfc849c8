#!/usr/bin/env bash
# Runs a Windows program under wine, making again a start that wine itself failed:
#   wine_start.sh WINE PROGRAM [ARGUMENT...]
# Wine on a loaded machine now and then fails to start a program: status 1 and nothing written
# on either stream, before the program's first step (a four-line program does the same). Such
# a start is made again, at most 5 times, and each is logged where the test script counts them
# (POUR_RESTART_LOG). The program's streams are held until it ends, so this is for the runs that
# nobody watches live: the test executables (the cross build's emulator), cmd sessions, the
# documents' commands. The process tests make their starts again themselves, with their streams
# live (tests/program_test_support.cpp).
set -u
source "$(dirname "$0")/../scripts/common.sh"
AnswerHelp "$0" "$@"
[ $# -ge 2 ] || { echo "usage: wine_start.sh WINE PROGRAM [ARGUMENT...]" >&2; exit 2; }
wine=$1
shift
held=$(mktemp -d)
child=
trap 'rm -rf "$held"' EXIT
trap '[ -n "$child" ] && kill "$child" 2> /dev/null; exit 143' TERM INT
for ((restarts = 0; ; ++restarts)); do
  "$wine" "$@" > "$held/out" 2> "$held/err" &
  child=$!
  wait "$child"
  status=$?
  child=
  if [ "$status" -ne 1 ] || [ -s "$held/out" ] || [ -s "$held/err" ] || [ "$restarts" -eq 5 ]; then
    break
  fi
  what="${1##*/}${2:+ $2}: status 1, nothing written"
  [ -n "${POUR_RESTART_LOG:-}" ] && echo "$what" >> "$POUR_RESTART_LOG"
  echo "$what: wine did not start the program, started again" >&2
done
cat "$held/out"
cat "$held/err" >&2
exit "$status"
