# Helpers the scripts share. Sourced, not run.
# Run by itself (with --help or not), it prints this.
#   source scripts/common.sh

# With -h or --help as the first argument: prints the comment at the top of the script `$1`
# (from its second line to the `set` line) and exits 0.
AnswerHelp() {
  case "${2:-}" in
    -h | --help)
      sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$1"
      exit 0
      ;;
  esac
}

# Copies the source tree `$1` into the folder `$2`: the files git knows of or would take, as
# they are now, or without git, the tree without its build folders.
CopySourceTree() {
  mkdir -p "$2"
  if git -C "$1" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    (cd "$1" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done) |
      tar -C "$1" --null -T - -cf - | tar -C "$2" -xf -
  else
    tar -C "$1" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$2" -xf -
  fi
}

# One check of a test script, counted in the caller's `passed` or `failed`; a failed one is
# named on standard output.
Check() {  # Check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failed=$((failed + 1)); fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  sed -n '1,/^$/{s/^# \{0,1\}//;p}' "$0"
  exit 0
fi
