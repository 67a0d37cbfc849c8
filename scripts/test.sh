#!/usr/bin/env bash
# Builds and runs every test: the release build with warnings as errors and clang-tidy, the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows executables under
# wine, then a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build -DPOUR_WERROR=ON -DBUILD_TESTING=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error

# Static analysis of the programs' own code (.clang-tidy says which checks, and why).
if command -v clang-tidy >/dev/null 2>&1; then
  echo "clang-tidy"
  # The files of this build; the Windows host's are checked by the cross build's warnings.
  ls converter/*.cpp frame/*.cpp programs/*.cpp | grep -v '_windows\.cpp$' |
    xargs -P "$jobs" -n 1 clang-tidy -p build --quiet
else
  echo "clang-tidy not found: static analysis skipped"
fi

cmake -S . -B build-sanitize -DPOUR_WERROR=ON -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPOUR_SANITIZE=address,undefined
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize -j "$jobs" --output-on-failure --no-tests=error

# The Windows executables, cross-built with mingw-w64: their unit tests and then the programs'
# process tests, all under wine.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && command -v wine >/dev/null 2>&1; then
  export WINEDEBUG=-all
  unset DISPLAY
  wineboot --init </dev/null >/dev/null 2>&1 || true
  wineserver -w
  # One server for the whole run, and its services started here with nothing of ours open: a
  # server or service started by a test's program would keep that test's pipes open.
  wineserver -p
  wineboot </dev/null >/dev/null 2>&1 || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DPOUR_WERROR=ON -DBUILD_TESTING=ON
  cmake --build build-windows -j "$jobs"
  ctest --test-dir build-windows -j "$jobs" --output-on-failure --no-tests=error
  cmake -S . -B build -DPOUR_WINDOWS_EXE_DIR="$PWD/build-windows"
  cmake --build build -j "$jobs"
  ctest --test-dir build -L windows -j "$jobs" --output-on-failure --no-tests=error
  wineserver -k || true
  trap - EXIT
else
  echo "mingw-w64 or wine not found: the Windows build is skipped"
fi

# Fuzzing: each target from its seed corpus for a bounded time; any crash fails the run.
if command -v clang++ >/dev/null 2>&1; then
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DPOUR_FUZZ=ON -DPOUR_WERROR=ON \
        -DPOUR_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
  cmake --build build-fuzz -j "$jobs"
  seconds=${POUR_FUZZ_SECONDS:-15}
  for target in parse lines conversion; do
    work=$(mktemp -d)
    echo "fuzzing $target for $seconds s"
    ./build-fuzz/tests/fuzz/${target}_fuzz -max_total_time="$seconds" -max_len=4096 \
        -artifact_prefix="$work/" "$work" "tests/fuzz/corpus/$target" 2>"$work/log" \
      || { tail -n 40 "$work/log"; echo "fuzzing $target found a crash"; exit 1; }
    grep -E '^Done' "$work/log" || true
    rm -rf "$work"
  done
else
  echo "clang++ not found: fuzzing skipped"
fi
