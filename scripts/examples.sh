#!/usr/bin/env bash
# Builds both programs and converts the shipped examples in a scratch copy, showing the bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
work=build/examples
rm -rf "$work" && mkdir -p "$work" && cp examples/* "$work"
cd "$work"
../hexpour BOOT
od -A d -t x1 BOOT.DAT
../numpour TABLE.DEC
od -A d -t x1 TABLE.DAT
