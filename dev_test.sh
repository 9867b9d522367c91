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
# The build stand-in prints what ninja prints into a pipe: a line per step
# of 100, a compiler's warning among them, and a failure when asked to.
stand_in cmake 'echo "$*" >> "$SCRATCH/cmake"
case "$*" in *--build*) ;; *) exit 0 ;; esac
echo "[0/2] Re-checking globbed directories..."
i=1
while [ $i -le 100 ]; do
  echo "[$i/100] Building CXX object core/step$i.cpp.o"
  [ $i = 50 ] && echo "core/step50.cpp:7:3: warning: unused variable"
  i=$((i + 1))
done
[ -f "$SCRATCH/build-fails" ] && { echo "FAILED: core/step100.cpp.o"; exit 1; }
exit 0'
stand_in ctest 'echo "$*" >> "$SCRATCH/ctest"'
stand_in localedef 'echo "$*" >> "$SCRATCH/localedef"'
stand_in locale '[ -f "$SCRATCH/localedef" ] && echo de_DE.utf8; exit 0'
sed -i "s|\$SCRATCH|$SCRATCH|g" "$SCRATCH"/bin/*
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
  PATH="$SCRATCH/bin:$PATH" WRENQUILL_BUILD_DIR="$SCRATCH/build" "$SOURCE/dev" "$@" > "$SCRATCH/said" 2>&1
}
said() { grep -c -- "$1" "$SCRATCH/said" || true; }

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

# The build's progress comes as whole lines, the step count about every
# twentieth of the build and at its end; what the compiler says passes.
steps=$(said '^dev: build step ')
check "run shows the build's progress in a few lines ($steps)" test "$steps" -ge 2 -a "$steps" -le 21
check "run shows the first step" grep -qx 'dev: build step 1 of 100' "$SCRATCH/said"
check "run shows the last step" grep -qx 'dev: build step 100 of 100' "$SCRATCH/said"
check "run passes on the compiler's warning" grep -q 'step50.cpp:7:3: warning: unused variable' "$SCRATCH/said"
check "run keeps the build tool's other steps to itself" test "$(said 'Building CXX object')" = 0
check "run says what it does before starting the program" grep -qx 'dev: starting Wrenquill' "$SCRATCH/said"

# A failed build stops there, saying why.
touch "$SCRATCH/build-fails"
if dev run; then failed_build=started; else failed_build=stopped; fi
rm -f "$SCRATCH/build-fails"
check "a failed build stops run" test "$failed_build" = stopped
check "a failed build starts no program" test ! -f "$SCRATCH/started"
check "a failed build says what failed" grep -q 'FAILED: core/step100.cpp.o' "$SCRATCH/said"

# Testing installs both lists, builds with the tests and runs them.
dev test
for package in libegl-mesa0 ffmpeg chromium nginx clang libgtest-dev xvfb xdotool python3-onnx locales; do
  check "test installs $package" has "$package"
done
check "test generates the comma-decimal locale the tests run under" grep -q -- 'de_DE' "$SCRATCH/localedef"
check "test configures with tests" grep -q -- '-DWRENQUILL_TESTS=ON' "$SCRATCH/cmake"
check "test runs the suites" test -s "$SCRATCH/ctest"

[ "$failures" = 0 ]
