#!/usr/bin/env bash
# Builds and runs every test, stage by stage, and ends with one summary:
#   release   the release build with warnings as errors, its unit, process and install tests
#   tidy      clang-tidy on the programs' own code
#   sanitize  the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the
#             threaded pass's under ThreadSanitizer
#   windows   the Windows executables (mingw-w64): their unit tests and the process tests, under wine
#   cross     aarch64 (the portable fast path) and s390x (big-endian) builds, their unit tests
#             and the process tests under qemu-user
#   dos       the real-mode DOS programs under DOSBox, beside the Linux ones on the same cases,
#             with device errors and Ctrl-C injected
#   fuzz      each fuzz target for a bounded time (POUR_FUZZ_SECONDS, 15 by default), the
#             threaded pass against the single pass among them
# Installs what the stages need when it is missing (scripts/stages.sh); run as another user than
# root, it prints the command that installs it instead.
#   test.sh [--processors N] [--load] [STAGE...]
#             all stages by default; test.sh --help prints this
#   --processors N   the whole run held to the first N processors this one may use, as on a
#                    machine or a container with N (taskset)
#   --load           busy loops beside the run on twice its processors, as on a shared machine
# A stage runs all of its sets of tests even when one fails; a set that could not run (its
# build failed) is named in the summary and counted as failed. Programs a test left running
# are ended after each set, named, and counted as failed too. doc/testing.md tells more.
set -uo pipefail
source "$(dirname "$0")/common.sh"
AnswerHelp "$0" "$@"
cd "$(dirname "$0")/.."
processors="" load=""
while [ $# -gt 0 ]; do
  case "$1" in
    --processors) processors=${2:-}; shift 2 || { echo "--processors needs a count"; exit 2; } ;;
    --load) load=1; shift ;;
    *) break ;;
  esac
done
if [ -n "$processors" ]; then
  # The affinity list ("0-3,8,10-11") one processor a line, the first N of them.
  mine=$(taskset -pc $$ | sed 's/.*: //')
  held=$(tr ',' '\n' <<< "$mine" | while IFS=- read -r from to; do seq "$from" "${to:-$from}"; done |
    head -n "$processors" | paste -sd,)
  [[ "$processors" =~ ^[1-9][0-9]*$ ]] && [ "$(tr ',' '\n' <<< "$held" | wc -l)" -eq "$processors" ] ||
    { echo "--processors: $processors is not a count of the processors this run may use ($mine)"; exit 2; }
  echo "held to processors $held"
  exec taskset -c "$held" bash "$0" ${load:+--load} "$@"
fi
if [ -n "$load" ]; then
  loops=$((2 * $(nproc)))
  echo "beside $loops busy loops"
  busy=()
  for _ in $(seq "$loops"); do
    sh -c 'while :; do :; done' &
    busy+=($!)
  done
fi
source scripts/stages.sh
jobs=$(nproc)
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(release tidy sanitize windows cross dos fuzz)
for stage in "${stages[@]}"; do
  [ -n "${StagePackages[$stage]+set}" ] && [[ ! "$stage" =~ ^(examples|package|zip)$ ]] ||
    { echo "no stage '$stage'"; exit 2; }
done
# As root, what a stage needs is installed. A stage whose packages this kind of machine has no
# candidate for (wine on a machine that is not x86) is left out, and the summary says why; one
# whose packages exist but would not install has failed. As another user, the command that
# installs them is printed instead.
declare -A outcome leftOut
if [ "$(id -u)" -ne 0 ]; then
  EnsurePackages "${stages[@]}" || exit 1
elif ! EnsurePackages "${stages[@]}"; then
  for stage in "${stages[@]}"; do
    EnsurePackages "$stage" > /dev/null 2>&1 && continue
    unavailable=$(UnavailablePackages "$stage" | tr '\n' ' ')
    if [ -n "$unavailable" ]; then
      leftOut[$stage]="${unavailable}cannot be had on $(dpkg --print-architecture)"
    else
      outcome[$stage]="FAILED: $(MissingPackages "$stage" | tr '\n' ' ')would not install"
    fi
  done
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"; [ -n "$load" ] && kill "${busy[@]}" 2> /dev/null' EXIT
total_passed=0
total_failed=0
total_skipped=0

# The counts of the stage under way, and why its skipped tests were skipped: "count reason" lines.
stage_passed=0
stage_failed=0
stage_skipped=0
: > "$logs/skips"

# Runs `ctest` with the arguments given and adds its counts to the stage's: the passed, the
# failed and the skipped apart, with each skipped test's reason (the line GoogleTest prints
# after "Skipped") taken from the JUnit report.
count_ctest() {
  local log=$logs/ctest.log junit=$logs/ctest.xml line untimed
  rm -f "$junit"
  # A test without a time limit would hold the run up for good where it hangs.
  untimed=$(ctest "$@" --show-only=json-v1 | awk '
    /^      "name" : / { if (name != "" && !timed) print name; name = $3; timed = 0 }
    /"name" : "TIMEOUT"/ { timed = 1 }
    END { if (name != "" && !timed) print name }' | tr -d '",' | paste -sd' ')
  if [ -n "$untimed" ]; then
    echo "FAILED: tests without a TIMEOUT: $untimed"
    stage_failed=$((stage_failed + $(wc -w <<< "$untimed")))
  fi
  # In a session of its own, so that what its tests leave running can be found after it.
  setsid -w bash -c 'echo $$ > "$0"; exec "$@"' "$logs/session" \
    ctest "$@" -j "$jobs" --output-on-failure --no-tests=error --output-junit "$junit" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  end_leftovers "$(cat "$logs/session")" || status=1
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ] && [ -f "$junit" ]; then
    local failed total skipped
    failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<< "$line")
    total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<< "$line")
    awk '
      /<testcase / { skipped = 0; reason = "" }
      /<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/ { skipped = 1 }
      skipped && next_is_reason { reason = $0; next_is_reason = 0 }
      skipped && /: Skipped$/ { next_is_reason = 1 }
      /<\/testcase>/ && skipped {
        if (reason == "") reason = "(no reason given)"
        gsub(/&apos;/, "\047", reason); gsub(/&quot;/, "\"", reason)
        gsub(/&lt;/, "<", reason); gsub(/&gt;/, ">", reason); gsub(/&amp;/, "\\&", reason)
        print reason
      }' "$junit" >> "$logs/skips"
    skipped=$(grep -c '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"' "$junit")
    stage_passed=$((stage_passed + total - failed - skipped))
    stage_failed=$((stage_failed + failed))
    stage_skipped=$((stage_skipped + skipped))
  elif [ "$status" -ne 0 ]; then
    stage_failed=$((stage_failed + 1))
  fi
  return "$status"
}

# The programs, tracers and emulators still running in the session `$1` once its tests are
# over: each is named and ended, and counts as a failure. One that has ended and waits for its
# parent to take its status (a zombie) runs no more.
end_leftovers() {
  local left
  left=$(ps -e -o pid=,sid=,stat=,args= | awk -v sid="$1" '$2 == sid && $3 !~ /^Z/' |
    grep -iE 'hexpour|numpour|strace|qemu-|dosbox|taskset')
  [ -z "$left" ] && return 0
  echo "FAILED: left running by the tests:"
  sed 's/^/  /' <<< "$left"
  awk '{ print $1 }' <<< "$left" | xargs -r kill -KILL 2> /dev/null
  stage_failed=$((stage_failed + $(wc -l <<< "$left")))
  return 1
}

# A set of the stage's tests that could not run: named in the summary, and counted as failed.
not_run() {
  echo "NOT RUN: $1"
  stage_failed=$((stage_failed + 1))
  stage_notrun+="${stage_notrun:+; }$1"
}

# The zip of a Windows or DOS build (scripts/package.sh): the same bytes when made twice, and the
# programs run from it, unpacked, convert the shipped BOOT.MEM as the Linux program does (one
# test); then its texts, and the commands they show run on the host (tests/zip_test.sh, whose
# counts join the stage's). `$3`: the command that runs `hexpour BOOT > OUT.TXT` in the folder
# given to it.
check_zip() {
  local host=$1 build=$2 run=$3 dir=$logs/zip-$1 root=$PWD a b
  rm -rf "$dir" && mkdir -p "$dir/unpacked" "$dir/linux"
  if a=$(bash scripts/package.sh "$host" "$build" "$dir/a") && b=$(bash scripts/package.sh "$host" "$build" "$dir/b") &&
    cmp "$a" "$b" && unzip -q "$a" -d "$dir/unpacked" && cp examples/BOOT.MEM "$dir/linux/" && (cd "$dir/linux" && "$root/build/hexpour" BOOT > OUT.TXT) &&
    "$run" "$dir/unpacked" &&
    cmp "$dir/linux/OUT.TXT" "$dir/unpacked/OUT.TXT" && cmp "$dir/linux/BOOT.DAT" "$dir/unpacked/BOOT.DAT"; then
    echo "zip: $(basename "$a"), made twice alike, runs as the Linux program"
    stage_passed=$((stage_passed + 1))
    local log=$logs/zip-$host.log status
    bash tests/zip_test.sh "$host" "$a" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    add_summary "$log" '^zip \([a-z]+\): [0-9]+ passed, [0-9]+ failed' "$status"
    return "$status"
  else
    echo "zip: the $host zip is not the same twice, or its programs do not run as the Linux ones"
    stage_failed=$((stage_failed + 1))
    return 1
  fi
}

# Adds the counts of a script's summary line ("... N passed, M failed", the last one matching
# PATTERN in LOG) to the stage's; a script that printed none and failed counts as one failure.
add_summary() {  # add_summary LOG PATTERN STATUS
  local line
  line=$(grep -E "$2" "$1" | tail -n 1)
  if [ -n "$line" ]; then
    stage_passed=$((stage_passed + $(sed -E 's/.* ([0-9]+) passed.*/\1/' <<< "$line")))
    stage_failed=$((stage_failed + $(sed -E 's/.* ([0-9]+) failed/\1/' <<< "$line")))
  elif [ "$3" -ne 0 ]; then
    stage_failed=$((stage_failed + 1))
  fi
}

# The documents' blocks that this stage runs (tests/doc_test.sh --stage), each in a brand-new
# copy of the source tree; their counts join the stage's.
check_docs() {
  local log=$logs/docs-$1.log status
  bash tests/doc_test.sh --stage "$1" build . 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  add_summary "$log" '^documents \([a-z]+ stage\): [0-9]+ passed, [0-9]+ failed' "$status"
  return "$status"
}

run_windows_zip() { (cd "$1" && wine hexpour.exe BOOT > OUT.TXT 2> /dev/null); }

# DOSBox's own status says nothing of the program's: the files tell.
run_dos_zip() {
  HOME=$1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 60 dosbox -c "MOUNT C \"$1\"" -c C: \
    -c "HEXPOUR BOOT > OUT.TXT" -c exit < /dev/null > /dev/null 2>&1 || true
}

# The release build, made once for the stages that run its programs or tests.
build_release() {
  [ -x build/tests/program_tests ] || { cmake --preset release > /dev/null && cmake --build --preset release -j "$jobs"; }
}

stage_release() {
  { cmake --preset release > /dev/null && cmake --build --preset release -j "$jobs"; } ||
    { not_run "the release build's tests (the build failed)"; return 1; }
  count_ctest --test-dir build
}

stage_tidy() {
  [ -f build/compile_commands.json ] || { cmake --preset release > /dev/null && cmake --build --preset release -j "$jobs"; } ||
    { not_run "clang-tidy (the release build, whose commands it takes, failed)"; return 1; }
  # The files of the Linux build; the Windows and DOS hosts' are checked by their builds' warnings.
  local file log status=0
  ls converter/*.cpp converter/chunks/*.cpp frame/*.cpp frame/posix/*.cpp programs/*.cpp |
    xargs -P "$jobs" -I{} sh -c 'log="$0/tidy-$(echo "$1" | tr / _)"; clang-tidy -p build --quiet "$1" > "$log.log" 2>&1; echo $? > "$log.status"' "$logs" {}
  for log in "$logs"/tidy-*.log; do
    # Every check is an error (.clang-tidy): the status tells a finding. The count of what it
    # passed over in other people's headers is noise.
    if [ "$(cat "${log%.log}.status")" -ne 0 ]; then
      grep -vE '^[0-9]+ warnings? generated\.$' "$log"
      stage_failed=$((stage_failed + 1))
      status=1
    else
      stage_passed=$((stage_passed + 1))
    fi
  done
  return "$status"
}

stage_sanitize() {
  local status=0
  if cmake --preset sanitize > /dev/null && cmake --build --preset sanitize -j "$jobs"; then
    count_ctest --test-dir build-sanitize || status=1
  else
    not_run "the AddressSanitizer build's tests (the build failed)"
    status=1
  fi
  # The threads of the large files' pass under ThreadSanitizer too: its unit and process tests.
  if cmake --preset sanitize-thread > /dev/null && cmake --build --preset sanitize-thread -j "$jobs"; then
    count_ctest --test-dir build-tsan -R '^ThreadedPass(Run)?\.' || status=1
  else
    not_run "the ThreadSanitizer build's tests (the build failed)"
    status=1
  fi
  # Again with the threads sleeping by a lock and a condition, as the Windows build's do.
  if cmake --preset sanitize-thread-lock > /dev/null && cmake --build --preset sanitize-thread-lock -j "$jobs"; then
    count_ctest --test-dir build-tsan-lock -R '^ThreadedPass(Run)?\.' || status=1
  else
    not_run "the ThreadSanitizer build's tests with the Windows build's sleep (the build failed)"
    status=1
  fi
  return $status
}

stage_windows() {
  export WINEDEBUG=-all
  unset DISPLAY
  # A prefix of this build's own: its server is this stage's alone, which no other run of the
  # stage on the machine (another tree's) waits for or ends.
  export WINEPREFIX=$PWD/build-windows/wine
  mkdir -p "$WINEPREFIX"
  wineserver -k 2> /dev/null || true  # one kept by a run cut short would be waited for below, for good
  wineboot --init < /dev/null > /dev/null 2>&1 || true
  wineserver -w
  # One server for the whole stage, kept to its end, and its services started here with
  # nothing of ours open: a server or service started by a test's program would keep that
  # test's pipes open.
  wineserver -p > "$logs/wineserver.log" 2>&1  # its own chatter (object dumps) stays out of the log
  wineboot < /dev/null > /dev/null 2>&1 || true
  # The runs that wine failed (a start; an interrupted run's teardown) and that were made
  # again: by the process tests (tests/program_test_support.cpp) and by tests/wine_start.sh
  # for every other wine run.
  export POUR_RESTART_LOG=$logs/wine-restarts
  : > "$POUR_RESTART_LOG"
  local status=0 built=1
  if cmake --preset windows > /dev/null && cmake --build --preset windows -j "$jobs"; then
    count_ctest --test-dir build-windows || status=1
  else
    not_run "the Windows unit tests, process tests, zip and documents (the Windows build failed)"
    status=1 built=0
  fi
  # The programs' process tests, run by the Linux build against the Windows executables.
  if [ $built -eq 1 ]; then
    if build_release; then
      POUR_EXE_DIR="$PWD/build-windows" count_ctest --test-dir build -L programs || status=1
    else
      not_run "the Windows programs' process tests (the release build failed)"
      status=1
    fi
  fi
  # The zip's and the documents' commands call wine by name: here it is the wrapper that makes
  # a failed start again (the test executables have it as their emulator).
  local real_wine shims=$PWD/build-windows/wine-start
  real_wine=$(command -v wine)
  mkdir -p "$shims"
  printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$PWD/tests/wine_start.sh" "$real_wine" > "$shims/wine"
  chmod +x "$shims/wine"
  if [ $built -eq 1 ]; then
    PATH=$shims:$PATH check_zip windows build-windows run_windows_zip || status=1
    PATH=$shims:$PATH check_docs windows || status=1
  fi
  wineserver -k 2> /dev/null || true
  stage_note=", wine runs made again: $(wc -l < "$POUR_RESTART_LOG")"
  sed 's/^/  made again: /' "$POUR_RESTART_LOG"
  unset POUR_RESTART_LOG WINEPREFIX
  return $status
}

stage_cross() {
  local machine status=0 release=1
  build_release || release=0
  for machine in aarch64 s390x; do
    echo "--- $machine"
    if ! { cmake --preset "$machine" > /dev/null && cmake --build --preset "$machine" -j "$jobs"; }; then
      not_run "the $machine unit and process tests (the $machine build failed)"
      status=1
      continue
    fi
    count_ctest --test-dir "build-$machine" || status=1
    if [ $release -eq 1 ]; then
      POUR_EXE_DIR="$PWD/build-$machine" POUR_RUNNER="qemu-$machine-static" count_ctest --test-dir build -L programs || status=1
    else
      not_run "the $machine programs' process tests (the release build failed)"
      status=1
    fi
  done
  return $status
}

stage_dos() {
  build_release || { not_run "the DOS tests, zip and documents (the release build, their reference, failed)"; return 1; }
  { cmake --preset dos > /dev/null && cmake --build --preset dos -j "$jobs"; } ||
    { not_run "the DOS tests, zip and documents (the DOS build failed)"; return 1; }
  local log=$logs/dos.log
  bash tests/dos/dos_test.sh build-dos build . 2>&1 | grep -v '^SHELL:' | tee "$log"
  local status=${PIPESTATUS[0]}
  add_summary "$log" '^DOS: [0-9]+ passed, [0-9]+ failed' "$status"
  check_zip dos build-dos run_dos_zip || status=1
  check_docs dos || status=1
  return "$status"
}

stage_fuzz() {
  { cmake --preset fuzz > /dev/null && cmake --build --preset fuzz -j "$jobs"; } ||
    { not_run "the fuzz targets (the fuzz build failed)"; return 1; }
  local seconds=${POUR_FUZZ_SECONDS:-15} target work corpus status=0
  for target in parse lines conversion spans; do
    work=$(mktemp -d)
    # The threaded pass starts from the conversion's corpus.
    corpus=tests/fuzz/corpus/$target
    [ -d "$corpus" ] || corpus=tests/fuzz/corpus/conversion
    echo "fuzzing $target for $seconds s"
    if ./build-fuzz/tests/fuzz/${target}_fuzz -max_total_time="$seconds" -max_len=4096 \
         -artifact_prefix="$work/" "$work" "$corpus" 2> "$work/log"; then
      grep -E '^Done' "$work/log" || true
      stage_passed=$((stage_passed + 1))
    else
      tail -n 40 "$work/log"
      echo "fuzzing $target found a crash"
      stage_failed=$((stage_failed + 1))
      status=1
    fi
    rm -rf "$work"
  done
  return $status
}

counts() { echo "$1 passed, $2 failed, $3 skipped"; }

for stage in "${stages[@]}"; do
  [ -n "${leftOut[$stage]+set}" ] && continue
  if [ -n "${outcome[$stage]+set}" ]; then  # its packages would not install
    total_failed=$((total_failed + 1))
    continue
  fi
  echo "=== $stage"
  stage_passed=0
  stage_failed=0
  stage_skipped=0
  stage_note=""  # what a stage adds to its summary line
  stage_notrun=""  # the sets of tests that could not run
  : > "$logs/skips"
  start=$SECONDS
  "stage_$stage"
  stage_status=$?
  [ -n "$stage_notrun" ] && stage_note+="; not run: $stage_notrun"
  if [ $stage_status -eq 0 ]; then
    outcome[$stage]="ran: $(counts $stage_passed $stage_failed $stage_skipped) ($((SECONDS - start)) s$stage_note)"
  else
    [ "$stage_failed" -eq 0 ] && stage_failed=1  # a build that broke counts as one
    outcome[$stage]="FAILED: $(counts $stage_passed $stage_failed $stage_skipped) ($((SECONDS - start)) s$stage_note)"
  fi
  # One line per reason a test was skipped for, with how many it was.
  outcome[$stage]+=$(sort "$logs/skips" | uniq -c | sort -rn |
    while read -r count reason; do printf '\n          skipped %s: %s' "$count" "$reason"; done)
  total_passed=$((total_passed + stage_passed))
  total_failed=$((total_failed + stage_failed))
  total_skipped=$((total_skipped + stage_skipped))
done

echo
echo "=== summary"
for stage in "${stages[@]}"; do
  if [ -n "${leftOut[$stage]+set}" ]; then
    printf '%-9s left out: %s\n' "$stage" "${leftOut[$stage]}"
  else
    printf '%-9s %s\n' "$stage" "${outcome[$stage]}"
  fi
done
echo "$(counts $total_passed $total_failed $total_skipped)"
for stage in "${stages[@]}"; do
  [ -n "${leftOut[$stage]+set}" ] && echo "left out: $stage (${leftOut[$stage]})"
done
[ "$total_failed" -eq 0 ]
