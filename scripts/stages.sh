# The Debian packages each stage needs, in one place: scripts/examples.sh, scripts/test.sh and,
# through them, CI take them from here. Sourced, not run.
# "examples", "package" and "zip" are the quick start's and scripts/package.sh's, not test stages.
# Run by itself (with --help or not), it prints this; scripts/packages.sh prints a stage's list.
#   source scripts/stages.sh
declare -A StagePackages=(
  [examples]="g++ cmake make"
  [package]="g++ cmake make build-essential dpkg-dev debhelper"
  [zip]="g++ cmake make zip mandoc"
  [release]="g++ cmake make libgtest-dev strace mandoc man-db build-essential dpkg-dev debhelper lintian git"
  [tidy]="clang-tidy"
  [sanitize]="g++ cmake make libgtest-dev strace"
  [windows]="g++-mingw-w64-x86-64-posix wine wine64 libgtest-dev zip unzip mandoc"
  [fuzz]="clang libclang-rt-14-dev cmake make"
  [dos]="g++ cmake make clang lld llvm libc6-dev-i386 lib32stdc++-12-dev nasm dosbox zip unzip mandoc"
  [cross]="g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user-static libgtest-dev"
)

# The packages of the stages given that are not installed, one a line.
MissingPackages() {
  local stage package
  for stage in "$@"; do
    for package in ${StagePackages[$stage]}; do
      dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q ' installed$' || echo "$package"
    done
  done | sort -u
}

# The packages of the stages given that this machine's package lists have no candidate for, one
# a line: those that cannot be had on this kind of machine.
UnavailablePackages() {
  local stage package
  for stage in "$@"; do
    for package in ${StagePackages[$stage]}; do
      apt-cache policy "$package" 2>/dev/null | grep -qE 'Candidate: [^(]' || echo "$package"
    done
  done | sort -u
}

# Installs what the stages given need and lacks: as root with apt-get, the package lists
# fetched once; otherwise it prints the command to run. False when something is still missing.
EnsurePackages() {
  local missing
  missing=$(MissingPackages "$@" | tr '\n' ' ')
  missing=${missing% }
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing: $missing"
    echo "install them with:"
    # A minimal system has no sudo: then only the form that asks for root's password.
    if command -v sudo > /dev/null; then
      echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends $missing"
      echo "or, as root:"
    fi
    echo "  su -c 'apt-get update && apt-get install -y --no-install-recommends $missing'"
    return 1
  fi
  echo "installing: $missing"
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${PackageListsFetched:-}" ]; then
    apt-get update -qq || return 1
    PackageListsFetched=1
  fi
  local log
  log=$(mktemp)
  # shellcheck disable=SC2086
  if ! apt-get install -y -qq --no-install-recommends $missing > "$log" 2>&1; then
    tail -n 20 "$log"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  sed -n '1,/^[^#]/{/^[^#]/d;s/^# \{0,1\}//;p}' "$0"
  exit 0
fi
