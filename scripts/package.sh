#!/usr/bin/env bash
# Makes the release packages: dist/ZK_REV-<version>-win32.zip and
# dist/ZK_REV-<version>-win64.zip from the two builds, each one's bill of
# materials beside it (ZK_REV-<version>-<win32|win64>.spdx.json), and
# dist/SHA256SUMS for all four. Entry times come from SOURCE_DATE_EPOCH, else the last commit's
# time, so the same commit packaged anywhere gives the same bytes.
# Usage: package.sh [DIST]   (DIST, default dist/ here, is where they go)
set -euo pipefail
dist=$(realpath -m "${1:-$(dirname "$0")/../dist}")
cd "$(dirname "$0")/.."

bash scripts/setup.sh
shipped=()
for preset in win32 win64; do
  # A build folder configured before the toolchain's reproducibility flags
  # keeps its old cached compiler flags; start its cache afresh.
  fresh=()
  cache=build/$preset/CMakeCache.txt
  if [ -f "$cache" ] && ! grep -q -- '-ffile-prefix-map' "$cache"; then
    fresh=(--fresh)
  fi
  cmake --preset "$preset" "${fresh[@]}" >/dev/null
  cmake --build --preset "$preset" --target release_package
  shipped+=(build/"$preset"/package/*.zip build/"$preset"/package/*.spdx.json)
done

# Each file appears under its final name only when complete.
mkdir -p "$dist"
for zip in "${shipped[@]}"; do
  cp "$zip" "$dist/.$(basename "$zip").partial"
  mv "$dist/.$(basename "$zip").partial" "$dist/$(basename "$zip")"
done
(cd "$dist" && sha256sum "${shipped[@]##*/}" > .SHA256SUMS.partial && mv .SHA256SUMS.partial SHA256SUMS)
for zip in "${shipped[@]}"; do echo "$dist/$(basename "$zip")"; done
echo "$dist/SHA256SUMS"
