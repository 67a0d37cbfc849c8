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

# Every GOTO that a text or batch file shows has its label in the same file (cmd's :eof is its own).
for file in "${texts[@]}"; do
  missing=$(tr -d '\r' < "$work/zip/$file" | grep -oiE '\bgoto +:?[A-Za-z0-9_]+' | sed -E 's/^[^ ]+ +:?//' | sort -u |
    while read -r label; do
      [ "${label,,}" = eof ] && continue
      tr -d '\r' < "$work/zip/$file" | grep -qiE "(^|[[:space:]]):$label\b" || echo "$label"
    done | tr '\n' ' ')
  Check "$file: every GOTO has its label${missing:+ (not: $missing)}" test -z "$missing"
done

# The sessions: a text's prompt commands, in order, each with the lines the text shows under it,
# up to the next prompt or the end of the indented block. The empty line the shell shows before
# its next prompt belongs to the command before it; at a block's end, trailing empty lines are
# dropped. Writes DIR/N.command, DIR/N.expected, and DIR/N.more when a prompt follows in the
# same block.
split_session() {  # split_session TEXT DIR
  mkdir -p "$2"
  tr -d '\r' < "$1" | awk -v dir="$2" '
    function flush(more) {
      if (n) {
        if (more) { for (; blanks > 0; blanks--) held[++kept] = ""; printf "" > (dir "/" n ".more"); close(dir "/" n ".more") }
        for (k = 1; k <= kept; k++) print held[k] > (dir "/" n ".expected"); close(dir "/" n ".expected")
      }
      kept = 0; blanks = 0
    }
    match($0, /^ *C:\\HEXPOUR>/) {
      flush(inside); n++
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
      if (RLENGTH < indent) { flush(0); inside = 0; next }
      line = substr($0, indent + 1)
      for (; blanks > 0; blanks--) held[++kept] = ""
      held[++kept] = line
    }
    END { flush(0); print n + 0 > (dir "/count") }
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

# A terminal's bytes as the 80x25 screen shows them, with the lines that scrolled off its top
# before them: the cursor moves, erasures and titles of wine's console on a terminal.
render_screen() {  # render_screen RAW
  LC_ALL=C awk 'BEGIN { RS = "\001" }
    function put(c) { if (col >= 80) { col = 0; down() } line[row] = substr(line[row] sprintf("%80s", ""), 1, col) c substr(line[row], col + 2); col++ }
    function down() { if (row < 24) row++; else { gone[++lost] = line[0]; for (r = 0; r < 24; r++) line[r] = line[r + 1]; line[24] = "" } }
    {
      s = $0; n = length(s); row = 0; col = 0
      for (i = 1; i <= n; i++) {
        c = substr(s, i, 1)
        if (c == "\033") {
          t = substr(s, i + 1, 1)
          if (t == "]") { j = index(substr(s, i), "\007"); i += (j ? j - 1 : n); continue }
          if (t != "[") { i++; continue }
          match(substr(s, i + 2), /^[?0-9;]*[@-~]/)
          seq = substr(s, i + 2, RLENGTH); i += RLENGTH + 1
          op = substr(seq, length(seq)); arg = substr(seq, 1, length(seq) - 1); v = arg + 0
          if (op == "C") col += (v ? v : 1)
          else if (op == "D") col -= (v ? v : 1)
          else if (op == "A") row -= (v ? v : 1)
          else if (op == "B") row += (v ? v : 1)
          else if (op == "G") col = (v ? v : 1) - 1
          else if (op == "H") { split(arg, p, ";"); row = (p[1] ? p[1] : 1) - 1; col = (p[2] ? p[2] : 1) - 1 }
          else if (op == "K") line[row] = substr(line[row], 1, col)
          else if (op == "J" && v == 2) for (r = 0; r < 25; r++) line[r] = ""
          if (col < 0) col = 0; if (row < 0) row = 0; if (row > 24) row = 24
        } else if (c == "\r") col = 0
        else if (c == "\n") down()
        else if (c == "\b") { if (col > 0) col-- }
        else if (c >= " ") put(c)
      }
    }
    END {
      last = 24; while (last >= 0 && line[last] ~ /^ *$/) last--
      for (k = 1; k <= lost; k++) { sub(/ +$/, "", gone[k]); print gone[k] }
      for (r = 0; r <= last; r++) { sub(/ +$/, "", line[r]); print line[r] }
    }' "$1"
}

# Each text's session typed at cmd's prompt in a console of 80x25 (wine's console on a
# terminal), in a fresh copy of the zip; a command that prompts for a name gets the name the
# text shows typed behind the prompt. The screen is then cut at the prompts. Wine itself, not
# a wrapper that holds the streams (tests/wine_start.sh): a console needs the terminal. A start
# that wine failed (no prompt, and cmd gone) is made again, five times at most, as that wrapper
# does.
run_windows() {
  export WINEPREFIX=$work/prefix WINEDEBUG=-all
  unset DISPLAY
  local wine candidate
  while read -r candidate; do
    grep -qs wine_start "$candidate" && continue
    wine=$candidate
    break
  done < <(type -ap wine)
  wineboot --init < /dev/null > /dev/null 2>&1
  local file dir i count keys pid typed attempt up
  for file in "${sessions[@]}"; do
    dir=$work/run/$file
    count=$(cat "$work/sessions/$file/count")
    keys=
    for ((i = 1; i <= count; ++i)); do
      keys+=$(cat "$work/sessions/$file/$i.command")$'\r'
      typed=$(sed -n 's/^[A-Z][A-Z][A-Z]-Filename: //p' "$work/sessions/$file/$i.expected")
      [ -n "$typed" ] && keys+=$typed$'\r'
    done
    keys+=$'exit\r'
    for ((attempt = 0; attempt <= 5; ++attempt)); do
      rm -rf "$dir" "$dir.keys" && mkdir -p "$dir" && cp -r "$work/zip/." "$dir/" && mkfifo "$dir.keys"
      (cd "$dir" && POUR_WINE=$wine TERM=xterm timeout -k 5 300 script -qfec 'stty cols 80 rows 25; exec "$POUR_WINE" cmd /k "prompt C:\\HEXPOUR\$G"' /dev/null < "$dir.keys" > "$dir.raw" 2>&1) &
      pid=$!
      exec {typing}> "$dir.keys"
      # Keys typed before the console is up would be echoed by the terminal itself.
      up=no
      for ((i = 0; i < 1500; ++i)); do
        grep -q 'HEXPOUR>' "$dir.raw" 2> /dev/null && { up=yes; break; }
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.2
      done
      # The keys' end would end the session at once: the pipe stays open until cmd exits.
      [ $up = yes ] && printf '%s' "$keys" >&"$typing"
      wait "$pid"
      exec {typing}>&-
      [ $up = yes ] && break
      [ -n "${POUR_RESTART_LOG:-}" ] && echo "cmd for $file: no console came up" >> "$POUR_RESTART_LOG"
    done
    render_screen "$dir.raw" > "$dir.screen"
    awk -v dir="$dir" '/^C:\\HEXPOUR>/ { name = dir "/got." ++n; printf "" > name; print substr($0, 12) > (name ".line"); close(name ".line"); next } n { print > name }' "$dir.screen"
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
  typed_names_dos >> "$drive/RUN.BAT"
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

# Names typed at DOS's console: a program of a few bytes puts keys into the BIOS keyboard buffer
# (INT 16h, AH=05h), and the programs run after it read them at their prompt, each only its own
# line. BS is DOS's line editing, as the screen shows it.
keys_program() {  # keys_program FILE KEYS ("|" stands for Enter, "<" for BS)
  local keys=$2 i c code
  : > "$1"
  for ((i = 0; i < ${#keys}; ++i)); do
    c=${keys:i:1}
    case $c in "|") code=13 ;; "<") code=8 ;; *) code=$(printf '%d' "'$c") ;; esac
    printf "\\xB9\\x$(printf %02x "$code")\\x00\\xB4\\x05\\xCD\\x16" >> "$1"  # mov cx, key; mov ah, 5; int 16h
  done
  printf '\xC3' >> "$1"  # ret
}
typed_names_dos() {
  local dir=$work/drive/T
  mkdir -p "$dir" && cp -r "$work/zip/." "$dir/"
  keys_program "$dir/KEYS1.COM" 'BOOT|TABLE|'
  keys_program "$dir/KEYS2.COM" 'BOOX<T|'
  printf 'CD \\T\r\nKEYS1\r\nHEXPOUR> \\OUT\\T1.TXT\r\nNUMPOUR> \\OUT\\T2.TXT\r\n'
  printf 'KEYS2\r\nHEXPOUR> \\OUT\\T3.TXT\r\nCD \\\r\n'
}
typed_names_check() {
  local t want got
  for t in 'T1|Hexpour|MEM|6 lines read|24|BOOT' 'T2|Numpour|DEC|8 lines read|32|TABLE' 'T3|Hexpour|MEM|6 lines read|24|BOOT'; do
    IFS='|' read -r t banner ext lines bytes name <<< "$t"
    want=$(printf '\n%s Converter 4 Bytes/Line LSB first\n\n%s-Filename: %s\n%s Bytes written to file %s.DAT' "$banner" "$ext" "$lines" "$bytes" "$name")
    got=$(tr -d '\r' < "$work/drive/OUT/$t.TXT" 2> /dev/null)
    Check "DOS console: the name typed for the run $t is $name, whole, and only its own line" test "$got" = "$want"
  done
}

for file in "${sessions[@]}"; do mkdir -p "$work/run/$file"; done
"run_$host"
[ "$host" = dos ] && typed_names_check
for file in "${sessions[@]}"; do
  count=$(cat "$work/sessions/$file/count")
  for ((i = 1; i <= count; ++i)); do
    command=$(cat "$work/sessions/$file/$i.command")
    got=$work/run/$file/got.$i
    if [ ! -f "$got" ]; then
      Check "$file: \`$command\` was not reached" false
      continue
    fi
    # Trailing empty lines count only where the text shows the next prompt under them; DOSBox's
    # output files lack the empty line that COMMAND.COM writes before its next prompt.
    if [ ! -f "$work/sessions/$file/$i.more" ] || [ "$host" = dos ]; then
      sed -i -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$got"
      [ -f "$work/sessions/$file/$i.more" ] && echo >> "$got"
    fi
    # On the screen, each command stands behind a prompt of its own: nothing typed before was
    # left over for the shell.
    if [ -f "$got.line" ] && [ "$(cat "$got.line")" != "$command" ]; then
      Check "$file: \`$command\` stands behind a prompt of its own on the screen (not: $(cat "$got.line"))" false
    elif [ "$host" = dos ] && [[ $command == *">"* ]] && grep -q . "$work/sessions/$file/$i.expected"; then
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
# show how names are made (the Names table and the placeholders), the inputs that are missing on
# purpose, and what the one command shown but not run (certutil: wine's does nothing) writes.
made=$(find "$work/run" "$work/drive" -type f 2> /dev/null | sed 's|.*/||' | sort -u)
shown='^(NAME|name|TEST|test|A|X|\.X|FILE|DIR|S|CONFIG|NOFILE|--help)\.|^DATA\.HEX$|%'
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
