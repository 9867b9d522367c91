#!/usr/bin/env bash
# Checks what ./dev installs and builds for each command, with stand-ins for
# dpkg (nothing is installed), apt-get, npm, cmake and ctest on PATH that
# write down how they were called, and a build folder of its own holding a
# stand-in program. Nothing is installed or built.
set -euo pipefail
SOURCE=$(cd "$(dirname "$0")" && pwd)
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$SCRATCH/bin" "$SCRATCH/build/desktop"

stand_in() {
  printf '#!/bin/sh\n%s\n' "$2" > "$SCRATCH/bin/$1"
  chmod +x "$SCRATCH/bin/$1"
}
stand_in dpkg 'exit 1'
stand_in apt-get 'echo "$*" >> "$SCRATCH/apt-get"'
stand_in npm 'exit 0'
stand_in cmake 'echo "$*" >> "$SCRATCH/cmake"'
stand_in ctest 'echo "$*" >> "$SCRATCH/ctest"'
stand_in localedef 'echo "$*" >> "$SCRATCH/localedef"'
stand_in locale '[ -f "$SCRATCH/localedef" ] && echo de_DE.utf8; exit 0'
sed -i "s|\$SCRATCH|$SCRATCH|" "$SCRATCH"/bin/*
printf '#!/bin/sh\necho started > %s/started\n' "$SCRATCH" > "$SCRATCH/build/desktop/wrenquill"
chmod +x "$SCRATCH/build/desktop/wrenquill"

failures=0
check() {  # description, then the command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
installed() { grep -- '^install ' "$SCRATCH/apt-get" | tr ' ' '\n'; }
has() { installed | grep -qx -- "$1"; }
lacks() { ! has "$1"; }

dev() {
  rm -f "$SCRATCH"/{apt-get,cmake,ctest,localedef,started}
  PATH="$SCRATCH/bin:$PATH" WRENQUILL_BUILD_DIR="$SCRATCH/build" "$SOURCE/dev" "$@" > /dev/null
}

# Running needs the build, the libraries, Mesa's drivers for the player and
# FFmpeg; none of what only the tests use.
dev run
for package in build-essential cmake libwebkit2gtk-4.1-dev libegl-mesa0 libgl1-mesa-dri ffmpeg; do
  check "run installs $package" has "$package"
done
for package in chromium nginx wrk clang libgtest-dev libbenchmark-dev xvfb xdotool espeak-ng python3-onnx; do
  check "run leaves $package out" lacks "$package"
done
check "run configures without tests" grep -q -- '-DWRENQUILL_TESTS=OFF' "$SCRATCH/cmake"
check "run builds only the program and its workers" \
  grep -q -- '--target wrenquill wrenquill-worker wrenquill-worker-cuda' "$SCRATCH/cmake"
check "run starts the program" test -f "$SCRATCH/started"
check "run generates no locale" test ! -f "$SCRATCH/localedef"

# Testing installs both lists, builds with the tests and runs them.
dev test
for package in libegl-mesa0 ffmpeg chromium nginx clang libgtest-dev xvfb xdotool python3-onnx locales; do
  check "test installs $package" has "$package"
done
check "test generates the comma-decimal locale the tests run under" grep -q -- 'de_DE' "$SCRATCH/localedef"
check "test configures with tests" grep -q -- '-DWRENQUILL_TESTS=ON' "$SCRATCH/cmake"
check "test runs the suites" test -s "$SCRATCH/ctest"

[ "$failures" = 0 ]
