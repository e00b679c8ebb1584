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
  local prefix
  for prefix in build/win32/wineprefix* build/win64/wineprefix*; do
    if [ -d "$prefix" ]; then
      WINEPREFIX="$PWD/$prefix" wineserver -k 2>/dev/null || true
    fi
  done
}

# The dialog tests need a display: a virtual one of our own, started before
# any Wine server so that Wine's desktop lives on it.
. scripts/lib/display.sh
cleanup() {
  stop_wine
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
stop_wine
start_display || echo "test: could not start Xvfb; the dialog tests will be skipped" >&2

# Build everything first: the host tests load the other bitness's DLL too.
for preset in "${presets[@]}"; do
  echo "== build $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
status=0
echo "== licensing: reuse lint" >&2
reuse lint -q || { echo "test: reuse lint fails (run 'reuse lint' for the files)" >&2; status=1; }
echo "== third_party: our patches on each revision Debian 12 serves" >&2
bash tests/third_party/revisions_test.sh || status=1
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
