#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests the
# 32-bit and 64-bit DLLs under Wine and the native sanitizer build.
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
trap stop_wine EXIT

status=0
for preset in "${presets[@]}"; do
  echo "== $preset" >&2
  if ! cmake --workflow --preset "$preset"; then
    status=1
  fi
done
exit $status
