#!/usr/bin/env bash
# The zip of the Windows or DOS programs as its user meets it: every text in it is ASCII in CR LF
# lines of at most 79 columns, with no Markdown and nothing of Linux's; the DOS zip's names are
# 8.3; every file a text names is in the zip or made by the text's own commands; and every
# command a text shows at the prompt (C:\HEXPOUR>) runs, in a fresh copy of the unpacked zip,
# under the host's own shell (cmd in a brand-new wine prefix, DOSBox's COMMAND.COM) and prints
# what the text shows under it.
#   zip_test.sh windows|dos ZIP
set -uo pipefail
source "$(dirname "$0")/../scripts/common.sh"
AnswerHelp "$0" "$@"
[ $# -eq 2 ] && [[ $1 =~ ^(windows|dos)$ ]] || { echo "usage: zip_test.sh windows|dos ZIP" >&2; exit 2; }
host=$1
zip=$(realpath "$2")
work=$(mktemp -d)
trap '[ -n "${POUR_KEEP_ZIP:-}" ] || rm -rf "$work"' EXIT
passed=0
failed=0
unzip -q "$zip" -d "$work/zip" || { echo "FAIL: $zip does not unpack"; echo "zip ($host): 0 passed, 1 failed"; exit 1; }
mapfile -t files < <(cd "$work/zip" && ls)
texts=()
for file in "${files[@]}"; do
  case ${file,,} in *.exe) ;; *) texts+=("$file") ;; esac
done
if [ "$host" = dos ]; then
  for file in "${files[@]}"; do
    Check "$file: an 8.3 name in capitals" grep -qE '^[A-Z0-9_~-]{1,8}(\.[A-Z0-9_~-]{1,3})?$' <<< "$file"
  done
fi

# The texts: bytes 32 to 126 only, every line ended by CR LF, at most 79 columns.
ascii() { ! LC_ALL=C grep -q $'[^\r -~]' "$1"; }
crlf() {  # as many LF as CR LF, as many CR, and the last byte an LF
  local lf cr crlf
  lf=$(tr -cd '\n' < "$1" | wc -c)
  cr=$(tr -cd '\r' < "$1" | wc -c)
  crlf=$(LC_ALL=C grep -c $'\r$' "$1")
  [ "$lf" -gt 0 ] && [ "$lf" -eq "$crlf" ] && [ "$cr" -eq "$crlf" ] && [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ]
}
lines_over() { tr -d '\r' < "$1" | awk 'length($0) > 79 { n++ } END { print n + 0 }'; }
for file in "${texts[@]}"; do
  path=$work/zip/$file
  Check "$file: ASCII (bytes 32 to 126, CR, LF)" ascii "$path"
  Check "$file: every line ends in CR LF" crlf "$path"
  Check "$file: no line over 79 columns ($(lines_over "$path") are)" test "$(lines_over "$path")" -eq 0
done

# What a user of this host cannot follow: Markdown, and Linux's own names, paths and tools.
forbidden='```|`|<!--|-->|\*\*|^#|\]\(|/usr/|/dev/|~/|scripts/|build-|examples/|bench/|debian/|frame/|tests/|CHANGELOG|\.md\b|\bman -l|\bman (hexpour|numpour)\b|\bSIG[A-Z]+|\b(ENOENT|ENOTDIR|ENAMETOOLONG|ELOOP|EMFILE|ENFILE|EACCES|EPERM|EISDIR|ETXTBSY|EEXIST|EBADF|ENOSPC|EDQUOT|EFBIG|EROFS|ENXIO|ENODEV|ENOMEDIUM|EIO|EPIPE)\b|\b(od|sed|printf|make|xxd|export|mkdir)\b'
for file in "${texts[@]}"; do
  found=$(tr -d '\r' < "$work/zip/$file" | grep -noE "$forbidden" | head -n 5 | tr '\n' ' ')
  Check "$file: nothing of Markdown or of Linux${found:+ (line:text $found)}" test -z "$found"
done

# The sessions: a text's prompt commands, in order, each with the lines the text shows under it
# (to the next prompt or the end of the indented block, trailing empty lines dropped). Writes
# DIR/N.command and DIR/N.expected.
split_session() {  # split_session TEXT DIR
  mkdir -p "$2"
  tr -d '\r' < "$1" | awk -v dir="$2" '
    function flush() { if (n) { for (k = 1; k <= kept; k++) print held[k] > (dir "/" n ".expected"); close(dir "/" n ".expected") } kept = 0; blanks = 0 }
    match($0, /^ *C:\\HEXPOUR>/) {
      flush(); n++
      indent = index($0, "C:") - 1
      command = substr($0, RLENGTH + 1)
      print command > (dir "/" n ".command"); close(dir "/" n ".command")
      printf "" > (dir "/" n ".expected"); close(dir "/" n ".expected")
      inside = 1; next
    }
    !inside { next }
    /^ *$/ { blanks++; next }
    {
      match($0, /^ */)
      if (RLENGTH < indent) { flush(); inside = 0; next }
      line = substr($0, indent + 1)
      for (; blanks > 0; blanks--) held[++kept] = ""
      held[++kept] = line
    }
    END { flush(); print n + 0 > (dir "/count") }
  '
}

# A prompt command as a batch file holds it: a FOR variable is written with %% there.
batch_line() {
  awk '{
    out = ""; s = $0
    while ((at = index(s, "%")) > 0) {
      out = out substr(s, 1, at); s = substr(s, at + 1)
      if (match(s, /^(~[a-z]*)?[A-Za-z]/) && substr(s, RLENGTH + 1, 1) !~ /[A-Za-z0-9%]/) out = out "%"
    }
    print out s
  }' <<< "$1"
}

sessions=()
for file in "${texts[@]}"; do
  split_session "$work/zip/$file" "$work/sessions/$file"
  [ "$(cat "$work/sessions/$file/count")" -gt 0 ] && sessions+=("$file")
done
readme=$([ "$host" = windows ] && echo README.txt || echo README.TXT)
Check "$readme shows commands to run" test -d "$work/sessions/$readme" -a "$(cat "$work/sessions/$readme/count" 2> /dev/null || echo 0)" -gt 0

run_windows() {
  export WINEPREFIX=$work/prefix WINEDEBUG=-all
  unset DISPLAY
  wineboot --init < /dev/null > /dev/null 2>&1
  local file dir i count
  for file in "${sessions[@]}"; do
    dir=$work/run/$file
    mkdir -p "$dir" && cp -r "$work/zip/." "$dir/"
    count=$(cat "$work/sessions/$file/count")
    {
      printf '@echo off\r\n'
      for ((i = 1; i <= count; ++i)); do
        printf 'echo @@%d\r\n%s\r\n' "$i" "$(batch_line "$(cat "$work/sessions/$file/$i.command")")"
      done
      printf 'echo @@end\r\n'
    } > "$dir/SESSION.CMD"
    (cd "$dir" && timeout -k 5 120 wine cmd /c SESSION.CMD < /dev/null 2> /dev/null) | tr -d '\r' |
      awk -v dir="$dir" '/^@@/ { name = dir "/got." substr($0, 3); printf "" > name; next } name != "" { print > name }'
    rm -f "$dir/SESSION.CMD"
  done
  wineserver -k 2> /dev/null || true
}

# DOSBox shows a command's output on its screen only: each command's standard output goes to a
# file of its own (a batch file's through a second COMMAND.COM); a command that redirects its
# output itself shows nothing.
run_dos() {
  local drive=$work/drive file dir i count s=0 command first
  mkdir -p "$drive/OUT"
  printf 'MOUNT C "%s"\r\nC:\r\n' "$drive" > "$drive/RUN.BAT"
  for file in "${sessions[@]}"; do
    s=$((s + 1))
    dir=$drive/S$s
    mkdir -p "$dir" && cp -r "$work/zip/." "$dir/"
    printf 'CD \\S%d\r\n' "$s" >> "$drive/RUN.BAT"
    count=$(cat "$work/sessions/$file/count")
    for ((i = 1; i <= count; ++i)); do
      command=$(cat "$work/sessions/$file/$i.command")
      first=${command%% *}
      if [[ $command == *">"* ]]; then
        printf '%s\r\n' "$command"
      elif [ -f "$dir/${first^^}.BAT" ]; then
        printf 'COMMAND /C %s> \\OUT\\%d-%d.TXT\r\n' "$command" "$s" "$i"
      else
        printf '%s> \\OUT\\%d-%d.TXT\r\n' "$command" "$s" "$i"
      fi >> "$drive/RUN.BAT"
      printf 'ECHO done> \\OUT\\D%d-%d.TXT\r\n' "$s" "$i" >> "$drive/RUN.BAT"
    done
    printf 'CD \\\r\n' >> "$drive/RUN.BAT"
  done
  printf 'EXIT\r\n' >> "$drive/RUN.BAT"
  HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 120 \
    dosbox -exit "$drive/RUN.BAT" < /dev/null > "$work/dosbox.log" 2>&1 || true
  s=0
  for file in "${sessions[@]}"; do
    s=$((s + 1))
    count=$(cat "$work/sessions/$file/count")
    for ((i = 1; i <= count; ++i)); do
      [ -f "$drive/OUT/D$s-$i.TXT" ] || continue
      { tr -d '\r' < "$drive/OUT/$s-$i.TXT"; } > "$work/run/$file/got.$i" 2> /dev/null
    done
  done
}

for file in "${sessions[@]}"; do mkdir -p "$work/run/$file"; done
"run_$host"
for file in "${sessions[@]}"; do
  count=$(cat "$work/sessions/$file/count")
  for ((i = 1; i <= count; ++i)); do
    command=$(cat "$work/sessions/$file/$i.command")
    got=$work/run/$file/got.$i
    if [ ! -f "$got" ]; then
      Check "$file: \`$command\` was not reached" false
      continue
    fi
    # Trailing empty lines are not shown.
    sed -i -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$got"
    if [ "$host" = dos ] && [[ $command == *">"* ]] && [ -s "$work/sessions/$file/$i.expected" ]; then
      Check "$file: \`$command\` redirects the output the text shows under it" false
    elif cmp -s "$work/sessions/$file/$i.expected" "$got"; then
      passed=$((passed + 1))
    else
      Check "$file: \`$command\` prints what the text shows" false
      diff "$work/sessions/$file/$i.expected" "$got" | sed 's/^/  /' | head -n 10
    fi
  done
done

# The files the texts name: those in the zip, those their commands made, and the names that
# show how names are made (the Names table and the placeholders), the input that is missing on
# purpose, and what the one command shown but not run (certutil: wine's does nothing) writes.
made=$(find "$work/run" "$work/drive" -type f 2> /dev/null | sed 's|.*/||' | sort -u)
shown='^(NAME|name|TEST|test|A|X|\.X|FILE|DIR|S|CONFIG|NOFILE)\.|^DATA\.HEX$|%'
for file in "${texts[@]}"; do
  missing=$(tr -d '\r' < "$work/zip/$file" | grep -oE '[A-Za-z0-9_%~.-]*[A-Za-z0-9_%]\.[A-Za-z][A-Za-z0-9]{0,3}\b' | sort -u |
    while read -r name; do
      grep -qixF -- "$name" <<< "$(printf '%s\n' "${files[@]}" "$made")" && continue
      grep -qE -- "$shown" <<< "$name" && continue
      echo "$name"
    done | tr '\n' ' ')
  Check "$file: names only files of the zip or of its commands${missing:+ (not: $missing)}" test -z "$missing"
done

echo "zip ($host): $passed passed, $failed failed"
[ "$failed" -eq 0 ]
