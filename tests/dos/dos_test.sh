#!/usr/bin/env bash
# The DOS programs under DOSBox, all cases in one start: a table of cases compared byte for byte
# (standard output, exit status, the .DAT file) with the Linux programs on the same files, and
# the DOS events injected with fault.asm: critical errors on create, read and write, refused
# true names, Ctrl-C at the prompt, in the middle of a conversion (also again during the end),
# at standard output's write and during the failure report, and what a device is given. Every
# run goes through the fault program, which also checks that the program put back the INT 23h
# and 24h vectors before its end.
#   dos_test.sh DOS_BUILD_DIR LINUX_BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"
AnswerHelp "$0" "$@"
[ $# -eq 3 ] || { echo "usage: dos_test.sh DOS_BUILD_DIR LINUX_BUILD_DIR SOURCE_DIR" >&2; exit 2; }
dos_build=$(realpath "$1")
linux_build=$(realpath "$2")
source=$(realpath "$3")
work=$(mktemp -d)
trap '[ -n "${POUR_KEEP_DOS:-}" ] || rm -rf "$work"' EXIT
drive=$work/drive     # drive C: of DOSBox
mkdir -p "$drive" "$work/linux" "$work/home"
passed=0
failed=0

# The image fits its segment: code, data and uninitialised data below the 6 KiB of stack, and
# the header's page count matches the file.
for program in hexpour numpour; do
  upper=${program^^}
  end=$(llvm-nm "$dos_build/$program.elf" | awk '$3 == "__bss_end" { print $1 }')
  Check "$upper.EXE fits one 64 KiB segment (data ends at $end)" test $((16#$end)) -le $((16#E800))
  size=$(stat -c %s "$dos_build/$upper.EXE")
  pages=$(od -An -t u2 -j 4 -N 2 "$dos_build/$upper.EXE" | tr -d ' ')
  last=$(od -An -t u2 -j 2 -N 2 "$dos_build/$upper.EXE" | tr -d ' ')
  Check "$upper.EXE header counts its $size bytes" test $(((pages - 1) * 512 + (last == 0 ? 512 : last))) -eq "$size"
  cp "$dos_build/$upper.EXE" "$drive/"
  # Nothing the 386 lacks: the 486's cmpxchg, xadd, bswap and invd, the Pentium's cpuid, rdtsc
  # and cmpxchg8b, the later cmov, and no coprocessor, MMX or SSE instruction.
  late=$(objdump -d -m i8086 "$dos_build/$program.elf" | awk -F'\t' 'NF >= 3 { split($3, op, " "); print op[1] }' |
    grep -E '^(lock|cmpxchg.*|xadd|bswap|invd|wbinvd|invlpg|cpuid|rdtsc|rdmsr|wrmsr|cmov.*|f[a-z0-9]+|emms|.*xmm.*|p[a-z]+[bwdq])$' |
    sort -u | tr '\n' ' ' || true)
  Check "$upper.EXE holds only 386 instructions${late:+ (not: $late)}" test -z "$late"
done

# fault.asm built for each event; F0 injects nothing. Further defines (CAPTURE, ANSWER) follow;
# a capture goes to NAME.LOG.
fault() {  # fault NAME FUNC NTH HANDLE KIND CODE [DEFINE...]
  nasm -f bin -DFUNC="$2" -DNTH="$3" -DHANDLE="$4" -DKIND="$5" -DCODE="$6" -DLOG="'$1.LOG'" "${@:7}" \
    "$source/tests/dos/fault.asm" -o "$drive/$1.COM"
}
fault F0 0FFh 1 0FFFFh 24 0

# The exit status into a file: a ladder of IF ERRORLEVEL, halving the range at every step.
ladder() {  # ladder LOW HIGH
  local low=$1 high=$2
  if [ "$low" -eq "$high" ]; then
    printf 'ECHO %d> %%1\r\nGOTO END\r\n' "$low"
    return
  fi
  local middle=$(((low + high + 1) / 2))
  printf 'IF ERRORLEVEL %d GOTO L%d\r\n' "$middle" "$middle"
  ladder "$low" $((middle - 1))
  printf ':L%d\r\n' "$middle"
  ladder "$middle" "$high"
}
{ ladder 0 255; printf ':END\r\n'; } > "$drive/RC.BAT"

batch=$drive/RUN.BAT
printf 'MOUNT C "%s"\r\nC:\r\n' "$drive" > "$batch"
cases=()

# put CASE NAME BYTES: an input file, on the DOS drive and in the case's Linux folder.
put() {
  local dir=$work/linux/$1 name=$2
  mkdir -p "$dir/$(dirname "${name//\\//}")" "$drive/$(dirname "${name//\\//}")"
  printf '%b' "$3" > "$dir/${name//\\//}"
  cp "$dir/${name//\\//}" "$drive/${name//\\//}"
}

# run CASE PROGRAM OUTPUT STDIN ARGUMENTS...: a case for both hosts; OUTPUT is the .DAT it writes
# (DOS spelling), STDIN a file of the case or "-".
run() {
  local id=$1 program=$2 output=$3 stdin=$4
  shift 4
  local redirect=""
  [ "$stdin" != - ] && redirect=" < $stdin"
  mkdir -p "$work/linux/$id"
  printf 'F0 %s.EXE %s%s > O%s.TXT\r\nCALL RC.BAT R%s.TXT\r\n' "${program^^}" "$*" "$redirect" "$id" "$id" >> "$batch"
  cases+=("$id|$program|$output|$stdin|$*")
}

lines() {  # lines N: N 8-digit words, CR LF
  local i
  for ((i = 0; i < $1; ++i)); do printf '%08X\\r\\n' $((i * 2654435761 % 4294967296)); done
}

cp "$source/examples/BOOT.MEM" "$source/examples/TABLE.DEC" "$drive/"
mkdir -p "$work/linux/E1" "$work/linux/E2"
cp "$source/examples/BOOT.MEM" "$work/linux/E1/"
cp "$source/examples/TABLE.DEC" "$work/linux/E2/"
run E1 hexpour BOOT.DAT - BOOT
run E2 numpour TABLE.DAT - TABLE.DEC
put C1 C1.MEM '1F\r\nZZ\r\n3\r\n'
run C1 hexpour C1.DAT - C1                              # a bad line
run C2 hexpour NOFILE.DAT - NOFILE                      # cannot be opened
put C3 C3.DEC '1\r@x\r\n-2\x1a3\r\n'
run C3 numpour C3.DAT - C3                              # CR alone, an @ line, byte 26
put C4 C4.TXT 'ab\r\n'
run C4 hexpour C4.DAT - C4.TXT                          # a name with an extension
put C5 C5.MEM "$(printf '%0300d' 1)\r\n7\r\n"
run C5 hexpour C5.DAT - C5                              # a line of 300 characters
put C6 C6.DAT '1\r\n'
run C6 hexpour C6.DAT - C6.DAT                          # the output is the input
put C7 C7.MEM '5\r\n'
put C7 P7.TXT 'C7\r\nREST\r\n'
run C7 hexpour C7.DAT P7.TXT                            # the prompted name from a file
put C8 P8.TXT ''
run C8 numpour - P8.TXT                                 # an empty prompted name
put C9 'SUB\C9.MEM' '9\r\n'
run C9 hexpour 'SUB\C9.DAT' - 'SUB\C9'                  # a directory in the name
put C10 'D.V1\C10.MEM' 'A\r\n'
run C10 hexpour 'D.V1\C10.DAT' - 'D.V1\C10'             # a dot in the directory
put C11 C11.MEM "$(lines 5000)"
run C11 hexpour C11.DAT - C11                           # many input and record blocks
put C12 C12.MEM '2\r\n'
run C12 hexpour C12.DAT - '  C12   OTHER  /?'           # separators and further arguments
put C13 C13.DEC '-2147483648\r\n2147483647\r\n  +$ff\r\n-$1\r\n0042\r\n'
run C13 numpour C13.DAT - C13
put C14 C14.MEM ''
run C14 hexpour C14.DAT - C14                           # an empty input
put C15 C15.DEC '1\r\n\r\n2\r\n'
run C15 numpour C15.DAT - C15                           # an empty line

# The events, on DOS alone: NAME PROGRAM ARGUMENTS STDIN | expected output, status, .DAT.
put F F1.MEM '1\r\n'
fault F1 3Ch 1 0FFFFh 24 0                              # create: a write-protected disk
printf 'F1 HEXPOUR.EXE F1 > OF1.TXT\r\nCALL RC.BAT RF1.TXT\r\n' >> "$batch"
put F F2.MEM '1\r\n'
fault F2 3Fh 1 5 24 11                                  # the input's first read: a read fault
printf 'F2 HEXPOUR.EXE F2 > OF2.TXT\r\nCALL RC.BAT RF2.TXT\r\n' >> "$batch"
put F F3.MEM '1\r\n2\r\n'
fault F3 40h 2 6 24 10                                  # the first record write: a write fault
# (the output's first write, of 0 bytes, empties it: F6)
printf 'F3 HEXPOUR.EXE F3 > OF3.TXT\r\nCALL RC.BAT RF3.TXT\r\n' >> "$batch"
put F F4.MEM '1\r\n'
put F P4.TXT 'F4\r\n'
fault F4 3Fh 1 0 23 0                                   # Ctrl-C at the prompt
printf 'F4 NUMPOUR.EXE < P4.TXT > OF4.TXT\r\nCALL RC.BAT RF4.TXT\r\n' >> "$batch"
cp "$drive/C11.MEM" "$drive/F5.MEM"
fault F5 3Fh 3 5 23 0                                   # Ctrl-C at the input's third read
printf 'F5 HEXPOUR.EXE F5 > OF5.TXT\r\nCALL RC.BAT RF5.TXT\r\n' >> "$batch"
put F F6.MEM '1\r\n'
fault F6 40h 1 6 24 10                                  # emptying the output: a write fault
printf 'F6 HEXPOUR.EXE F6 > OF6.TXT\r\nCALL RC.BAT RF6.TXT\r\n' >> "$batch"
# A prompted name joined with its extension keeps 255 characters, as every string does here:
# the 253 characters of the name and ".M".
put F PN.TXT "$(printf '.\\\\%.0s' $(seq 126))D\r\n"
printf 'F0 HEXPOUR.EXE < PN.TXT > OF7.TXT\r\nCALL RC.BAT RF7.TXT\r\n' >> "$batch"
# Standard output that is the output or the input: DOS tells nothing of which file handle 1 is,
# so neither is refused here (doc/hosts.md); what a user then gets.
put F S1.MEM '1\r\n2\r\n'
printf 'F0 HEXPOUR.EXE S1 > S1.DAT\r\nCALL RC.BAT RS1.TXT\r\n' >> "$batch"
put F A1.DEC '1\r\n'
printf 'F0 NUMPOUR.EXE A1 >> A1.DEC\r\nCALL RC.BAT RA1.TXT\r\n' >> "$batch"
# A true name DOS will not give (AH=60h refused, as on a redirector's drive; here with code 3),
# for the input's name (the first call) or the output's: neither file can be told from the
# other, so the run ends with DOS's code at their comparison, before the output is emptied.
put F T1.DAT '1\r\n2\r\n'
put F T2.DAT '1\r\n2\r\n'
put F T3.MEM '1\r\n'
put F T3.DAT 'OLD\r\n'
for entry in 'T1 1 T1.DAT' 'T2 2 T2.DAT' 'T3 1 T3'; do
  read -r id nth arg <<< "$entry"
  fault "$id" 60h "$nth" 0FFFFh 21 3
  printf '%s HEXPOUR.EXE %s > O%s.TXT\r\nCALL RC.BAT R%s.TXT\r\n' "$id" "$arg" "$id" "$id" >> "$batch"
done
# Ctrl-C at the one write of a redirected standard output: at the end, or when a long name fills
# the buffer the second time. The call had stored nothing: the text goes whole to the file.
put F K1.MEM '1\r\n'
fault K1 40h 1 1 23 0
printf 'K1 HEXPOUR.EXE K1 > OK1.TXT\r\nCALL RC.BAT RK1.TXT\r\n' >> "$batch"
fault K2 40h 2 1 23 0
printf 'K2 HEXPOUR.EXE < PN.TXT > OK2.TXT\r\nCALL RC.BAT RK2.TXT\r\n' >> "$batch"
# A device as standard output (Ctrl-C at the input's first read) or as the .DAT (NUL.DAT, whose
# input NUL.MEM is then a device too, its lines given by fault.asm; DOSBox resolves the two
# names apart): Ctrl-C at the input's second read, or at the second record write. What the
# device got, with "<23>" where the Ctrl-C came: a device has its text at the end of each
# message and its records before each read of a device input, so it gets nothing at the
# interrupted end; what a write in flight to it took is not known, so that write is not made
# again.
put F D.MEM '1\r\n'
# ID, the handle kept, standard output (- for the .DAT), the Ctrl-C's function, call and handle.
devices=('D1 1 NUL 3Fh 1 5' 'D2 1 CON 3Fh 1 5' 'D3 1 PRN 3Fh 1 5'
  'N0 6 - 0FFh 1 5' 'N1 6 - 3Fh 2 5' 'N2 6 - 40h 2 6')
for entry in "${devices[@]}"; do
  read -r id handle out func nth on <<< "$entry"
  if [ "$out" = - ]; then
    fault "$id" "$func" "$nth" "$on" 23 0 -DCAPTURE="$handle" -DANSWER=5
    printf '%s HEXPOUR.EXE NUL > O%s.TXT\r\nCALL RC.BAT R%s.TXT\r\n' "$id" "$id" "$id" >> "$batch"
  else
    fault "$id" "$func" "$nth" "$on" 23 0 -DCAPTURE="$handle"
    printf '%s HEXPOUR.EXE D > %s\r\nCALL RC.BAT R%s.TXT\r\n' "$id" "$out" "$id" >> "$batch"
  fi
done
# Ctrl-C at the second record block's write, and again at every write of the end: the later
# ones are let pass, and the end goes on to write that block whole, once.
cp "$drive/C11.MEM" "$drive/G1.MEM"
fault G1 40h 3 6 23 0 -DAGAIN -DCAPTURE=6               # the first write empties the output
printf 'G1 HEXPOUR.EXE G1 > OG1.TXT\r\nCALL RC.BAT RG1.TXT\r\n' >> "$batch"
# Ctrl-C while the failure report is written (the output name is a directory; R0: the run
# without it): the program's own end, status 255, with the report as far as it got. DOS's own
# end of a Ctrl-C also ends the batch file: this one stays last.
put F R1.MEM '1\r\n'
mkdir -p "$drive/R1.DAT"
printf 'F0 HEXPOUR.EXE R1 > OR0.TXT\r\nCALL RC.BAT RR0.TXT\r\n' >> "$batch"
fault R1 40h 3 1 23 0
printf 'R1 HEXPOUR.EXE R1 > OR1.TXT\r\nCALL RC.BAT RR1.TXT\r\n' >> "$batch"
printf 'EXIT\r\n' >> "$batch"

cat > "$work/dosbox.conf" << 'EOF'
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cputype=386
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=false
ems=false
umb=false
EOF
start=$SECONDS
HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 120 \
  dosbox -conf "$work/dosbox.conf" -exit "$batch" < /dev/null > "$work/dosbox.log" 2>&1 || true
echo "DOSBox ran ${#cases[@]} cases and $(($(grep -c 'CALL RC.BAT' "$batch") - ${#cases[@]})) events in $((SECONDS - start)) s"
status_of() { tr -d '\r\n ' < "$drive/$1" 2>/dev/null || echo missing; }

for entry in "${cases[@]}"; do
  IFS='|' read -r id program output stdin args <<< "$entry"
  dir=$work/linux/$id
  # The same run on Linux, with "/" for the "\" of the DOS names.
  linux_status=0
  # shellcheck disable=SC2086
  (cd "$dir" && if [ "$stdin" != - ]; then "$linux_build/$program" ${args//\\//} < "$stdin"; else "$linux_build/$program" ${args//\\//} < /dev/null; fi > "$work/$id.out") || linux_status=$?
  tr '\\' '/' < "$drive/O$id.TXT" > "$work/$id.dos" 2> /dev/null || true
  Check "$id ($program $args): standard output" cmp -s "$work/$id.dos" "$work/$id.out"
  Check "$id ($program $args): exit status $(status_of "R$id.TXT"), Linux $linux_status" test "$(status_of "R$id.TXT")" = "$linux_status"
  if [ "$output" != - ]; then
    if [ -e "$dir/${output//\\//}" ]; then
      Check "$id: $output" cmp -s "$drive/${output//\\//}" "$dir/${output//\\//}"
    else
      Check "$id: no $output" test ! -e "$drive/${output//\\//}"
    fi
  fi
done

event() {  # event ID STATUS PROGRAM TEXT: the banner of PROGRAM, then TEXT (printf's escapes)
  Check "$1: exit status $(status_of "R$1.TXT"), expected $2" test "$(status_of "R$1.TXT")" = "$2"
  { printf "\\r\\n%s Converter 4 Bytes/Line LSB first\\r\\n\\r\\n" "$3"; printf "${4:-}"; } > "$work/$1.expected"
  Check "$1: standard output" cmp -s "$drive/O$1.TXT" "$work/$1.expected"
}
event F1 150 Hexpour 'Runtime error 150 at 0000:0233.\r\n'
Check "F1: no output file" test ! -e "$drive/F1.DAT"
event F2 161 Hexpour 'Runtime error 161 at 0000:0288.\r\n'
Check "F2: an empty output file" test -e "$drive/F2.DAT" -a ! -s "$drive/F2.DAT"
event F3 160 Hexpour 'Runtime error 160 at 0000:02C6.\r\n'
Check "F3: an empty output file" test -e "$drive/F3.DAT" -a ! -s "$drive/F3.DAT"
event F4 255 Numpour 'DEC-Filename: '
Check "F4: nothing created" test ! -e "$drive/F4.DAT"
event F5 255 Hexpour ""
size=$(stat -c %s "$drive/F5.DAT" 2> /dev/null || echo 0)
Check "F5: a whole-record prefix of the records ($size bytes)" \
  sh -c "[ $size -gt 0 ] && [ $((size % 4)) -eq 0 ] && cmp -s -n $size '$drive/F5.DAT' '$work/linux/C11/C11.DAT'"
Check "F5: not every record" test "$size" -lt "$(stat -c %s "$work/linux/C11/C11.DAT")"
event F6 160 Hexpour 'Runtime error 160 at 0000:0233.\r\n'
Check "F6: the output file is there, empty" test -e "$drive/F6.DAT" -a ! -s "$drive/F6.DAT"

event F7 2 Hexpour "MEM-Filename: Error opening $(printf '.\\\\%.0s' $(seq 126))D.M\\r\\n"

for id in T1 T2 T3; do
  event "$id" 3 Hexpour 'Runtime error 003 at 0000:0245.\r\n'
  Check "$id: $id.DAT as it was" cmp -s "$drive/$id.DAT" "$work/linux/F/$id.DAT"
done
event K1 255 Hexpour '1 lines read\r\n4 Bytes written to file K1.DAT\r\n'
Check "K1: the record" cmp -s "$drive/K1.DAT" <(printf '\1\0\0\0')
Check "K2: exit status $(status_of RK2.TXT), expected 255" test "$(status_of RK2.TXT)" = 255
Check "K2: standard output, the first two buffers of F7's" cmp -s "$drive/OK2.TXT" <(head -c 256 "$work/F7.expected")
banner() { printf '\r\nHexpour Converter 4 Bytes/Line LSB first\r\n\r\n'; }
for id in D1 D2 D3; do
  Check "$id: exit status $(status_of "R$id.TXT"), expected 255" test "$(status_of "R$id.TXT")" = 255
  Check "$id: the device got the banner, then nothing" cmp -s "$drive/$id.LOG" <(banner; printf '<23>')
done
event N0 0 Hexpour '3 lines read\r\n12 Bytes written to file NUL.DAT\r\n'
Check "N0: the device got every record" cmp -s "$drive/N0.LOG" <(printf '\1\0\0\0\2\0\0\0\3\0\0\0')
for id in N1 N2; do
  event "$id" 255 Hexpour ''
  Check "$id: the device got the first record, then nothing" cmp -s "$drive/$id.LOG" <(printf '\1\0\0\0<23>')
done
event G1 255 Hexpour ''
size=$(stat -c %s "$drive/G1.DAT" 2> /dev/null || echo 0)
Check "G1: a whole-record prefix of the records ($size bytes)" \
  sh -c "[ $((size % 4)) -eq 0 ] && cmp -s -n $size '$drive/G1.DAT' '$work/linux/C11/C11.DAT'"
Check "G1: the .DAT holds what its writes were given, each once" \
  cmp -s "$drive/G1.DAT" <(perl -0777 -pe 's/<23>//g' "$drive/G1.LOG")
Check "G1: a write of the end after the second Ctrl-C" perl -0777 -ne 'exit !/<23><23>./s' "$drive/G1.LOG"
event R0 5 Hexpour 'Runtime error 005 at 0000:0233.\r\n'
event R1 255 Hexpour 'R'

summary() { printf '\r\n%s Converter 4 Bytes/Line LSB first\r\n\r\n%d lines read\r\n%d Bytes written to file %s\r\n' "$@"; }
summary Hexpour 2 8 S1.DAT > "$work/S1.expected"
Check "S1: status 0, the console's text over the records" \
  sh -c "[ $(status_of RS1.TXT) = 0 ] && cmp -s '$drive/S1.DAT' '$work/S1.expected'"
{ printf '1\r\n'; summary Numpour 1 4 A1.DAT; } > "$work/A1.expected"
Check "A1: status 0, the console's text behind the input" \
  sh -c "[ $(status_of RA1.TXT) = 0 ] && cmp -s '$drive/A1.DEC' '$work/A1.expected'"

echo "DOS: $passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then
  tail -n 20 "$work/dosbox.log"
  exit 1
fi
