#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests the
# 32-bit and 64-bit DLLs under Wine and the native sanitizer build, builds
# the release packages twice to compare them, and runs each fuzz target for
# ZK_REV_FUZZ_SECONDS (default 60; 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

presets=(win32 win64 native)
stop_wine() {
  for preset in win32 win64; do
    if [ -d "build/$preset/wineprefix" ]; then
      WINEPREFIX="$PWD/build/$preset/wineprefix" wineserver -k 2>/dev/null || true
    fi
  done
}

# The dialog tests need a display: a virtual one of our own, started before
# any Wine server so that Wine's desktop lives on it.
start_display() {
  local n
  for n in $(seq 99 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
      sleep 0.1
    done
    kill $xvfb_pid 2>/dev/null || true
  done
  echo "test: could not start Xvfb; the dialog tests will be skipped" >&2
}
xvfb_pid=
cleanup() {
  stop_wine
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
stop_wine
start_display

# Build everything first: the host tests load the other bitness's DLL too.
for preset in "${presets[@]}"; do
  echo "== build $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
status=0
for preset in "${presets[@]}"; do
  echo "== test $preset" >&2
  ctest --preset "$preset" || status=1
done
echo "== release: two builds compared, packages inspected" >&2
bash tests/release/reproducible_build_test.sh || status=1
fuzz_seconds=${ZK_REV_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzz, ${fuzz_seconds}s a target" >&2
  bash scripts/fuzz.sh "$fuzz_seconds" || status=1
fi
exit $status
