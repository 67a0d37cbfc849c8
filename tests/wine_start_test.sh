#!/usr/bin/env bash
# tests/wine_start.sh against a stand-in for wine that fails its first starts as wine does
# (status 1, nothing written) or ends in the ways a program may.
#   wine_start_test.sh
set -uo pipefail
source "$(dirname "$0")/../scripts/common.sh"
AnswerHelp "$0" "$@"
start=$(cd "$(dirname "$0")" && pwd)/wine_start.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# The stand-in fails its first FAILS starts, then runs "$@" as the program (a shell command).
cat > "$work/wine" <<'END'
#!/usr/bin/env bash
n=$(cat "$STAND_IN_COUNT" 2> /dev/null || echo 0)
echo $((n + 1)) > "$STAND_IN_COUNT"
[ "$n" -lt "$FAILS" ] && exit 1
shift
eval "$1"
END
chmod +x "$work/wine"

# case NAME FAILS COMMAND STATUS STDOUT STDERR STARTS RESTARTS_LOGGED
case_() {
  local name=$1 fails=$2 command=$3 status=$4 out=$5 err=$6 starts=$7 logged=$8 got
  rm -f "$work/count" "$work/log"
  POUR_RESTART_LOG=$work/log STAND_IN_COUNT=$work/count FAILS=$fails \
    "$start" "$work/wine" prog.exe "$command" < /dev/null > "$work/out" 2> "$work/err"
  got=$?
  local problems=()
  [ "$got" = "$status" ] || problems+=("status $got, not $status")
  [ "$(cat "$work/out")" = "$out" ] || problems+=("standard output '$(cat "$work/out")', not '$out'")
  # The wrapper's own notes of a start made again come first on standard error.
  [ "$(grep -v 'started again$' "$work/err")" = "$err" ] || problems+=("standard error '$(cat "$work/err")', not '$err'")
  [ "$(cat "$work/count")" = "$starts" ] || problems+=("$(cat "$work/count") starts, not $starts")
  local restarts=0
  [ -f "$work/log" ] && restarts=$(wc -l < "$work/log")
  [ "$restarts" = "$logged" ] || problems+=("$restarts restarts logged, not $logged")
  if [ ${#problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name: ${problems[*]}"
  fi
}

case_ "a start that wine failed twice is made again" 2 'echo ran; echo note >&2' 0 ran note 3 2
case_ "status 1 with output is the program's" 0 'echo bad >&2; exit 1' 1 "" bad 1 0
case_ "status 1 with standard output only is the program's" 0 'echo half; exit 1' 1 half "" 1 0
case_ "another status with nothing written is the program's" 0 'exit 3' 3 "" "" 1 0
case_ "at most five starts again, then wine's status" 99 'echo never' 1 "" "" 6 5
case_ "the streams stay apart" 1 'echo one; echo two >&2; echo three' 0 $'one\nthree' two 2 1
echo "wine_start: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
