#!/usr/bin/env bash
# Runs the commands the documents show, as a reader would, and compares what they print with
# what the documents show beside them: every fenced block of README.md, doc/hosts.md and
# bench/README.md, and every example block of the two manual pages.
#
#   doc_test.sh BUILD_DIR SOURCE_DIR
#
# A markdown block says how it is run in an HTML comment on the line before it:
#   <!-- run: examples -->   in a copy of examples/, the built programs first on PATH
#   <!-- run: source -->     in a copy of the source tree
#   <!-- not run: REASON --> not here, for the reason given
# A block of the manual pages (.EX to .EE) runs in a copy of examples/ unless a comment before
# it says otherwise:  .\" doc-test: not run: REASON | fresh (a new copy) | makefile TARGET
# In a block with "$ " prompts, each prompt's command must end with status 0 and print exactly
# the lines that follow it (CR dropped); a block without prompts is a script that must succeed.
set -uo pipefail
source "$(dirname "$0")/../scripts/common.sh"
AnswerHelp "$0" "$@"
[ $# -eq 2 ] || { echo "usage: doc_test.sh BUILD_DIR SOURCE_DIR" >&2; exit 2; }
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
# The commands as written; a build among them may use every core.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

fresh_examples() {  # fresh_examples DIR
  rm -rf "$1" && mkdir -p "$1" && cp "$source"/examples/* "$1"/
}

# run_block WHAT DIR BODY: the block's commands in DIR, in one shell.
run_block() {
  local what=$1 dir=$2 body=$3 script=$work/script.sh n=0 i
  if ! grep -q '^\$ ' "$body"; then
    if (cd "$dir" && PATH="$build:$PATH" bash -e "$body") > "$work/out" 2>&1; then
      passed=$((passed + 1))
    else
      fail "$what: the script fails"
      sed 's/^/    /' "$body"
      tail -n 20 "$work/out" | sed 's/^/  | /'
    fi
    return
  fi
  rm -f "$work"/expected.* "$work"/got.* "$work"/status.*
  printf 'cd %q || exit 1\nexport PATH=%q:"$PATH"\n' "$dir" "$build" > "$script"
  while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
      n=$((n + 1))
      printf '%s\n' "${line#\$ }" > "$work/command.$n"
      : > "$work/expected.$n"
      printf '{ %s\n} > %q 2>&1; echo $? > %q\n' "${line#\$ }" "$work/got.$n" "$work/status.$n" >> "$script"
    elif [ "$n" -gt 0 ]; then
      printf '%s\n' "$line" >> "$work/expected.$n"
    fi
  done < "$body"
  bash "$script" > /dev/null 2>&1
  for ((i = 1; i <= n; ++i)); do
    local status
    status=$(cat "$work/status.$i" 2> /dev/null || echo "not run")
    tr -d '\r' < "$work/got.$i" > "$work/got.$i.text" 2> /dev/null || : > "$work/got.$i.text"
    if [ "$status" != 0 ]; then
      fail "$what: \`$(cat "$work/command.$i")\` ends with status $status"
      sed 's/^/  | /' "$work/got.$i.text" | tail -n 20
    elif ! cmp -s "$work/expected.$i" "$work/got.$i.text"; then
      fail "$what: \`$(cat "$work/command.$i")\` prints other than the document shows"
      diff "$work/expected.$i" "$work/got.$i.text" | sed 's/^/  /' | head -n 20
    else
      passed=$((passed + 1))
    fi
  done
}

# The fenced blocks of a markdown document, each with the marker before it.
markdown() {  # markdown DOC
  local doc=$1 name blocks=$work/blocks
  name=${doc#"$source"/}
  rm -rf "$blocks" && mkdir -p "$blocks"
  awk -v dir="$blocks" '
    /^```/ {
      if (!inside) { inside = 1; n++; print (marker == "" ? "unmarked" : marker) > (dir "/" n ".kind"); close(dir "/" n ".kind"); printf "" > (dir "/" n ".body"); marker = ""; next }
      inside = 0; close(dir "/" n ".body"); next
    }
    inside { print > (dir "/" n ".body"); next }
    /^<!-- (run|not run): .* -->$/ { marker = $0; next }
    /[^ ]/ { marker = "" }
  ' "$doc"
  fresh_examples "$work/md-examples"
  local kind body i count
  count=$(find "$blocks" -name '*.kind' | wc -l)
  for ((i = 1; i <= count; ++i)); do
    kind=$(cat "$blocks/$i.kind")
    body=$blocks/$i.body
    case $kind in
      "<!-- run: examples -->") run_block "$name, block $i" "$work/md-examples" "$body" ;;
      "<!-- run: source -->")
        [ -d "$work/md-source" ] || CopySourceTree "$source" "$work/md-source"
        run_block "$name, block $i" "$work/md-source" "$body"
        ;;
      "<!-- not run: "*) ;;
      *) fail "$name, block $i: no <!-- run: ... --> or <!-- not run: REASON --> before it" ;;
    esac
  done
}

# The example blocks of a built manual page, unescaped as man shows them.
manual() {  # manual PAGE
  local page=$1 name blocks=$work/blocks
  name=$(basename "$page")
  rm -rf "$blocks" && mkdir -p "$blocks"
  awk -v dir="$blocks" '
    /^\.EX$/ { inside = 1; n++; print (marker == "" ? "run" : marker) > (dir "/" n ".kind"); close(dir "/" n ".kind"); printf "" > (dir "/" n ".body"); marker = ""; next }
    /^\.EE$/ { inside = 0; close(dir "/" n ".body"); next }
    inside {
      line = $0
      gsub(/\\\(aq/, "\047", line); gsub(/\\\(dq/, "\"", line); gsub(/\\-/, "-", line); gsub(/\\&/, "", line)
      gsub(/\\e/, "\\", line)
      print line > (dir "/" n ".body"); next
    }
    /^\.\\" doc-test: / { marker = substr($0, 15); next }
  ' "$page"
  fresh_examples "$work/man-examples"
  local kind body i count target
  count=$(find "$blocks" -name '*.kind' | wc -l)
  [ "$count" -gt 0 ] || fail "$name: no example blocks"
  for ((i = 1; i <= count; ++i)); do
    kind=$(cat "$blocks/$i.kind")
    body=$blocks/$i.body
    case $kind in
      run) run_block "$name, block $i" "$work/man-examples" "$body" ;;
      fresh)
        fresh_examples "$work/man-fresh"
        run_block "$name, block $i" "$work/man-fresh" "$body"
        ;;
      "makefile "*)
        # The rule makes its target, and a bad line leaves no partial file behind.
        target=${kind#makefile }
        cp "$body" "$work/man-examples/Makefile"
        rm -f "$work/man-examples/$target" "$work/man-examples/BAD.DAT"
        if (cd "$work/man-examples" && PATH="$build:$PATH" make -s "$target" > /dev/null 2>&1) && [ -s "$work/man-examples/$target" ]; then
          passed=$((passed + 1))
        else
          fail "$name, block $i: make $target"
        fi
        if ls "$work/man-examples"/BAD.* > /dev/null 2>&1; then
          if (cd "$work/man-examples" && PATH="$build:$PATH" make -s BAD.DAT > /dev/null 2>&1) || [ -e "$work/man-examples/BAD.DAT" ]; then
            fail "$name, block $i: make BAD.DAT leaves a partial BAD.DAT, or succeeds"
          else
            passed=$((passed + 1))
          fi
        fi
        ;;
      "not run: "*) ;;
      *) fail "$name, block $i: unknown doc-test comment '$kind'" ;;
    esac
  done
}

markdown "$source/README.md"
markdown "$source/doc/hosts.md"
markdown "$source/bench/README.md"
manual "$build/man/hexpour.1"
manual "$build/man/numpour.1"

echo "documents: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
