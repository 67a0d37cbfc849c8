#!/usr/bin/env bash
# Runs the commands the documents show, as a reader would, and compares what they print with
# what the documents show beside them: the fenced blocks of README.md, doc/hosts.md,
# doc/testing.md and bench/README.md, and the example blocks of the two manual pages as man
# shows them.
#
#   doc_test.sh BUILD_DIR SOURCE_DIR                 every document
#   doc_test.sh --stage STAGE BUILD_DIR SOURCE_DIR   the blocks the stage STAGE runs
#
# Each markdown document is one reader's session: its blocks run in order in one shell, which
# starts in a brand-new copy of the source tree and has only what the blocks before set up (the
# folder a block moved to, what it put on PATH, what it built). A block says how it is taken in
# an HTML comment on the line before it:
#   <!-- run -->                            every command runs in the session
#   <!-- run the first line, check the rest: REASON -->
#   <!-- check: REASON -->                  checked, not run: each command is found, and each
#                                           path into the source tree exists, at that point
#   <!-- check, the STAGE stage runs it: REASON -->
#                                           and the STAGE stage runs it, alone, in a brand-new
#                                           copy of the source tree (doc_test.sh --stage STAGE)
# An `apt-get install` line is never run: the packages it names must be installed (in a stage)
# or known to scripts/packages.sh (elsewhere).
# In a block with "$ " prompts, each prompt's command must end with status 0 and print exactly
# the lines that follow it (CR dropped); in a block without prompts, each line is a command
# that must end with status 0.
# In a git tree, a session must leave no file git does not ignore, beyond those the copy had
# before it (a build folder or a scratch file of the source tree); that check is first tried on
# a small tree of its own.
#
# A block of the manual pages (.EX to .EE) is taken from the page as man shows it, and runs in
# a copy of examples/ with the built programs on PATH, unless a comment before it says
# otherwise:  .\" doc-test: not run: REASON | fresh (a new copy) | makefile TARGET
set -uo pipefail
source "$(dirname "$0")/../scripts/common.sh"
AnswerHelp "$0" "$@"
stage=
if [ "${1:-}" = --stage ]; then
  [ $# -eq 4 ] || { echo "usage: doc_test.sh [--stage STAGE] BUILD_DIR SOURCE_DIR" >&2; exit 2; }
  stage=$2
  shift 2
fi
[ $# -eq 2 ] || { echo "usage: doc_test.sh [--stage STAGE] BUILD_DIR SOURCE_DIR" >&2; exit 2; }
build=$(realpath "$1")
source=$(realpath "$2")
[ -d "$build" ] && [ -f "$source/README.md" ] || { echo "doc_test.sh: no build folder $1 or no source tree $2" >&2; exit 2; }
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

# What a checked line must satisfy, defined in the session's shell, where its folder and PATH
# are the reader's. CheckLine LINE: each simple command's program is found, each word that
# names a path into the source tree matches a file, and an apt-get line's packages are listed.
cat > "$work/check.sh" << 'EOF'
CheckLine() {
  local line=$1 part word first packages
  if [[ $line =~ ^apt-get\ install\ .*\$\((bash\ scripts/packages\.sh[^\)]*)\) ]]; then
    packages=$(${BASH_REMATCH[1]}) || { echo "\`${BASH_REMATCH[1]}\` fails here"; return 1; }
    [ -n "$packages" ] || { echo "\`${BASH_REMATCH[1]}\` lists no packages"; return 1; }
    if [ "$DocStage" = yes ]; then
      for word in $packages; do
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$word" 2> /dev/null)" = installed ] || { echo "package $word is not installed"; return 1; }
      done
    fi
    return 0
  fi
  # The simple commands, split at the operators; quotes kept together by xargs.
  while IFS= read -r part; do
    first=
    while IFS= read -r word; do
      [ -z "$first" ] && [[ $word =~ ^[A-Za-z_][A-Za-z_0-9]*= ]] && continue  # an assignment in front
      [[ $word =~ ^[0-9]*[\<\>] ]] && continue                                 # a redirection
      if [ -z "$first" ]; then
        first=$word
        # A block that installs packages first may name their commands.
        command -v "$first" > /dev/null || [ "$DocInstalls" = yes ] || { echo "no command $first"; return 1; }
        continue
      fi
      word=${word#-*=}  # an option's value
      case $word in /* | ../* | '$'* | *'$('*) continue ;; */*) ;; *) continue ;; esac
      grep -qxF -- "${word%%/*}" <<< "$DocTop" || continue  # not a path into the source tree
      compgen -G "$word" > /dev/null || { echo "no $word in $PWD"; return 1; }
    done < <(printf '%s\n' "$part" | xargs -r -n 1 printf '%s\n' 2> /dev/null)
  done < <(printf '%s\n' "$line" | sed 's/ *#.*//; s/&&/\n/g; s/||/\n/g; s/[;|()]/\n/g')
}
EOF

fresh_examples() {  # fresh_examples DIR
  rm -rf "$1" && mkdir -p "$1" && cp "$source"/examples/* "$1"/
}

# The logical lines of a block without prompts: a line ending in "\" goes on in the next.
logical_lines() {  # logical_lines BODY
  awk '{ if (sub(/\\$/, "")) { held = held $0; next } print held $0; held = "" }' "$1"
}

# add_command MODE WHAT COMMAND: command n of the session, run (MODE run), checked (check), or
# failed as a statement bash never took whole (unfinished). It writes its output to got.n and
# its status to status.n, and the report is made afterwards.
count=0
add_command() {
  count=$((count + 1))
  printf '%s\n' "$2" > "$work/what.$count"
  printf '%s\n' "$3" > "$work/command.$count"
  if [ "$1" = run ]; then
    printf '{ %s\n} > %q 2>&1 < /dev/null; echo $? > %q\n' "$3" "$work/got.$count" "$work/status.$count"
  elif [ "$1" = unfinished ]; then
    printf 'echo "an unfinished statement" > %q\n' "$work/status.$count"
  else
    printf 'CheckLine %q > %q 2>&1; echo $? > %q\n' "$3" "$work/got.$count" "$work/status.$count"
  fi >> "$work/session.sh"
}

# session_add KIND BODY WHAT: the block's commands appended to the session. A run prompt's
# lines behind it are its expected.n.
session_add() {
  local kind=$1 body=$2 what=$3 line mode first=yes expect=no
  if grep -q '^\$ ' "$body"; then
    while IFS= read -r line; do
      if [[ $line == '$ '* ]]; then
        add_command "$kind" "$what" "${line#\$ }"
        expect=no
        [ "$kind" = run ] && { expect=yes; : > "$work/expected.$count"; }
      elif [ $expect = yes ]; then
        printf '%s\n' "$line" >> "$work/expected.$count"
      fi
    done < "$body"
    return
  fi
  local installs=no statement=
  grep -q '^apt-get install ' "$body" && installs=yes
  printf 'DocInstalls=%s\n' "$installs" >> "$work/session.sh"
  while IFS= read -r line; do
    # A statement goes on over lines until bash takes it whole (a loop, an if).
    statement+=${statement:+$'\n'}$line
    bash -n <<< "$statement" 2> /dev/null || continue
    line=$statement
    statement=
    [[ $line =~ ^[[:space:]]*(#.*)?$ ]] && continue
    mode=$kind
    [ "$kind" = "run first" ] && { [ $first = yes ] && mode=run || mode=check; }
    [[ $line == "apt-get install "* ]] && mode=check
    first=no
    add_command "$mode" "$what" "$line"
  done < <(logical_lines "$body")
  if [ -n "$statement" ]; then  # bash never took it whole
    add_command unfinished "$what" "$statement"
  fi
  printf 'DocInstalls=no\n' >> "$work/session.sh"
}

# session_run DIR [PATH_PREFIX]: the session's script in one shell, from DIR (PATH_PREFIX in
# front of PATH); then each command's report.
session_run() {
  local copy=$1 prefix=${2:-} i status
  # The source tree's own top entries, before anything is built in it.
  (cd "$copy" && PATH=$prefix$PATH DocTop=$(ls -A "$work/copy" 2> /dev/null) DocStage=$([ -n "$stage" ] && echo yes || echo no) bash -c \
    'source "$1"; source "$2"' _ "$work/check.sh" "$work/session.sh") > /dev/null 2>&1
  for ((i = 1; i <= count; ++i)); do
    status=$(cat "$work/status.$i" 2> /dev/null || echo "none (not reached)")
    tr -d '\r' < "$work/got.$i" > "$work/got.$i.text" 2> /dev/null || : > "$work/got.$i.text"
    if [ "$status" != 0 ]; then
      fail "$(cat "$work/what.$i"): \`$(cat "$work/command.$i")\` ends with status $status"
      sed 's/^/  | /' "$work/got.$i.text" | tail -n 20
    elif [ -f "$work/expected.$i" ] && ! cmp -s "$work/expected.$i" "$work/got.$i.text"; then
      fail "$(cat "$work/what.$i"): \`$(cat "$work/command.$i")\` prints other than the document shows"
      diff "$work/expected.$i" "$work/got.$i.text" | sed 's/^/  /' | head -n 20
    else
      passed=$((passed + 1))
    fi
  done
}

session_reset() {
  rm -f "$work"/session.sh "$work"/what.* "$work"/command.* "$work"/expected.* "$work"/got.* "$work"/status.*
  : > "$work/session.sh"
  count=0
}

# The fenced blocks of a markdown document, each with the marker before it.
split_markdown() {  # split_markdown DOC DIR
  rm -rf "$2" && mkdir -p "$2"
  awk -v dir="$2" '
    /^```/ {
      if (!inside) { inside = 1; n++; print (marker == "" ? "unmarked" : marker) > (dir "/" n ".kind"); close(dir "/" n ".kind"); printf "" > (dir "/" n ".body"); marker = ""; next }
      inside = 0; close(dir "/" n ".body"); next
    }
    inside { print > (dir "/" n ".body"); next }
    /^<!-- .* -->$/ { marker = $0; next }
    /[^ ]/ { marker = "" }
  ' "$1"
}

# One reader's session over a markdown document.
markdown() {  # markdown DOC
  local doc=$1 name blocks=$work/blocks kind i n
  name=${doc#"$source"/}
  split_markdown "$doc" "$blocks"
  session_reset
  n=$(find "$blocks" -name '*.kind' | wc -l)
  for ((i = 1; i <= n; ++i)); do
    kind=$(cat "$blocks/$i.kind")
    case $kind in
      "<!-- run -->") session_add run "$blocks/$i.body" "$name, block $i" ;;
      "<!-- run the first line, check the rest: "*) session_add "run first" "$blocks/$i.body" "$name, block $i" ;;
      "<!-- check: "* | "<!-- check, the "*" stage runs it: "*) session_add check "$blocks/$i.body" "$name, block $i" ;;
      *) fail "$name, block $i: no <!-- run --> or <!-- check: REASON --> before it" ;;
    esac
  done
  [ "$count" -eq 0 ] && return
  rm -rf "$work/copy" && CopySourceTree "$source" "$work/copy"
  # What the reader's commands write into the source tree, git ignores: the files git does not
  # ignore after the session were all there before it (a build folder or a scratch file of the
  # tree the copy was made from).
  local gitDir
  gitDir=$(git -C "$source" rev-parse --absolute-git-dir 2> /dev/null) || gitDir=
  [ -n "$gitDir" ] && unignored "$gitDir" "$work/copy" > "$work/unignored.before"
  [ -n "$gitDir" ] || echo "note: $name: not in a git tree (or no git), so what its commands leave is not looked at"
  session_run "$work/copy"
  if [ -n "$gitDir" ]; then
    unignored "$gitDir" "$work/copy" > "$work/unignored.after"
    local stray
    stray=$(LC_ALL=C comm -13 "$work/unignored.before" "$work/unignored.after")
    if [ -n "$stray" ]; then
      fail "$name: its commands leave files that git does not ignore:"
      sed 's/^/  /' <<< "$stray" | head -n 10
    else
      passed=$((passed + 1))
    fi
  fi
}

# The files in DIR that the source tree's git (GIT_DIR) neither tracks nor ignores, sorted;
# listed without refreshing the source tree's index.
unignored() {  # unignored GIT_DIR DIR
  GIT_OPTIONAL_LOCKS=0 git --git-dir="$1" --work-tree="$2" -C "$2" ls-files --others --exclude-standard | LC_ALL=C sort
}

# The blocks a stage runs, each alone in a brand-new copy of the source tree.
stage_blocks() {  # stage_blocks DOC
  local doc=$1 name blocks=$work/blocks i n
  name=${doc#"$source"/}
  split_markdown "$doc" "$blocks"
  n=$(find "$blocks" -name '*.kind' | wc -l)
  for ((i = 1; i <= n; ++i)); do
    [[ $(cat "$blocks/$i.kind") == "<!-- check, the $stage stage runs it: "* ]] || continue
    session_reset
    session_add run "$blocks/$i.body" "$name, block $i ($stage stage)"
    rm -rf "$work/copy" && CopySourceTree "$source" "$work/copy"
    session_run "$work/copy"
  done
}

# run_block WHAT DIR BODY: a manual page's block in DIR, the built programs first on PATH.
run_block() {
  session_reset
  session_add run "$3" "$1"
  session_run "$2" "$build:"
}

# The example blocks of a built manual page as man shows them: each source block (.EX to .EE)
# is found in the page man renders, and the rendered lines, without their indent, are run.
manual() {  # manual PAGE
  local page=$1 name blocks=$work/blocks
  name=$(basename "$page")
  rm -rf "$blocks" && mkdir -p "$blocks"
  awk -v dir="$blocks" '
    /^\.EX$/ { inside = 1; n++; print (marker == "" ? "run" : marker) > (dir "/" n ".kind"); close(dir "/" n ".kind"); printf "" > (dir "/" n ".source"); marker = ""; next }
    /^\.EE$/ { inside = 0; close(dir "/" n ".source"); next }
    inside {
      line = $0
      gsub(/\\\(aq/, "\047", line); gsub(/\\\(dq/, "\"", line); gsub(/\\-/, "-", line); gsub(/\\&/, "", line)
      gsub(/\\e/, "\\", line)
      print line > (dir "/" n ".source"); next
    }
    /^\.\\" doc-test: / { marker = substr($0, 15); next }
  ' "$page"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2> /dev/null > "$work/rendered"
  # Each block's rendered lines: the first run of lines, after the last block's, that read as
  # its source with the indent dropped; that indent dropped from them.
  local sources=() i n
  n=$(find "$blocks" -name '*.kind' | wc -l)
  for ((i = 1; i <= n; ++i)); do sources+=("$blocks/$i.source"); done
  awk '
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
    FNR == 1 { file++; name[file] = FILENAME }
    file == 1 { page[++lines] = $0; next }
    { want[file, ++size[file]] = trim($0) }
    END {
      from = 0
      for (f = 2; f <= file; f++) {
        n = size[f]; found = 0
        for (at = from + 1; at + n - 1 <= lines && !found; at++) {
          ok = 1
          for (k = 1; k <= n && ok; k++) if (trim(page[at + k - 1]) != want[f, k]) ok = 0
          if (ok) found = at
        }
        out = name[f]; sub(/\.source$/, ".body", out)
        if (!found) { print "" > (out ".missing"); close(out ".missing"); continue }
        indent = 1000
        for (k = 0; k < n; k++) if (page[found + k] ~ /[^ ]/) { match(page[found + k], /^ */); if (RLENGTH < indent) indent = RLENGTH }
        printf "" > out
        for (k = 0; k < n; k++) print substr(page[found + k], indent + 1) > out
        close(out)
        from = found + n - 1
      }
    }
  ' "$work/rendered" "${sources[@]}"
  fresh_examples "$work/man-examples"
  local kind body target
  [ "$n" -gt 0 ] || fail "$name: no example blocks"
  for ((i = 1; i <= n; ++i)); do
    kind=$(cat "$blocks/$i.kind")
    body=$blocks/$i.body
    [[ $kind == "not run: "* ]] && continue
    if [ -e "$body.missing" ] || [ ! -e "$body" ]; then
      fail "$name, block $i: man does not show it as its source reads"
      continue
    fi
    case $kind in
      run) run_block "$name, block $i" "$work/man-examples" "$body" ;;
      fresh)
        fresh_examples "$work/man-fresh"
        run_block "$name, block $i" "$work/man-fresh" "$body"
        ;;
      "makefile "*)
        # The rule as the page tells it to be copied: its recipe lines begin with a tab. It makes
        # its target, and a bad line leaves no partial file behind.
        target=${kind#makefile }
        sed 's/^[ \t]\+/\t/' "$body" > "$work/man-examples/Makefile"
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
      *) fail "$name, block $i: unknown doc-test comment '$kind'" ;;
    esac
  done
}

# The check of what a session leaves, on a small git tree of its own that has a build folder
# and a scratch file from before: one document per case, a command, and the files the check
# must name ("-" for none).
self_check() {
  local tree=$work/self command want got expected i=0
  while IFS='|' read -r command want; do
    i=$((i + 1))
    rm -rf "$tree" && mkdir -p "$tree/b"
    git -C "$tree" init -q && printf 'b.txt\n' > "$tree/.gitignore" &&
      printf '<!-- run -->\n```\n%s\n```\n' "$command" > "$tree/README.md" &&
      git -C "$tree" add README.md .gitignore &&
      git -C "$tree" -c user.name=doc-test -c user.email=doc-test@localhost -c commit.gpgSign=false commit -q -m tree &&
      touch "$tree/b/CMakeCache.txt" "$tree/scratch.txt" || { fail "self-check: no git tree for its case $i"; continue; }
    got=$(source=$tree passed=0 failed=0 && markdown "$tree/README.md" < /dev/null)
    expected=
    [ "$want" = - ] || expected=$(printf 'FAIL: README.md: its commands leave files that git does not ignore:\n  %s' "$want")
    if [ "$got" = "$expected" ]; then
      passed=$((passed + 1))
    else
      fail "self-check: \`$command\` in a tree with b/CMakeCache.txt and scratch.txt from before: it says other than that it leaves ${want/#-/nothing}"
      sed 's/^/  | /' <<< "$got" | head -n 10
    fi
  done << 'EOF'
true|-
touch left.txt|left.txt
touch b/new.txt scratch.txt b.txt|b/new.txt
echo more >> scratch.txt; mkdir -p c/d; touch c/d/e.txt|c/d/e.txt
EOF
}

documents=("$source/README.md" "$source/doc/hosts.md" "$source/doc/testing.md" "$source/bench/README.md")
if [ -n "$stage" ]; then
  for doc in "${documents[@]}"; do stage_blocks "$doc"; done
else
  self_check
  for doc in "${documents[@]}"; do markdown "$doc"; done
  manual "$build/man/hexpour.1"
  manual "$build/man/numpour.1"
fi

echo "documents${stage:+ ($stage stage)}: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
