#!/usr/bin/env bash
# Makes the release packages: dist/ZK_REV-<version>-win32.zip and
# dist/ZK_REV-<version>-win64.zip from the two builds, and dist/SHA256SUMS
# for both. Entry times come from SOURCE_DATE_EPOCH, else the last commit's
# time, so the same commit packaged anywhere gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
zips=()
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
  zips+=(build/"$preset"/package/*.zip)
done

# Each file appears under its final name only when complete.
mkdir -p dist
for zip in "${zips[@]}"; do
  cp "$zip" "dist/.$(basename "$zip").partial"
  mv "dist/.$(basename "$zip").partial" "dist/$(basename "$zip")"
done
(cd dist && sha256sum "${zips[@]##*/}" > .SHA256SUMS.partial && mv .SHA256SUMS.partial SHA256SUMS)
for zip in "${zips[@]}"; do echo "dist/$(basename "$zip")"; done
echo "dist/SHA256SUMS"
