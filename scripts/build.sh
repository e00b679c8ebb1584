#!/usr/bin/env bash
# The main job: installs what is missing and builds ZK_REV.dll for 32-bit
# and 64-bit Windows.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target ZK_REV
done
echo "32-bit: $PWD/build/win32/bin/ZK_REV.dll"
echo "64-bit: $PWD/build/win64/bin/ZK_REV.dll"
