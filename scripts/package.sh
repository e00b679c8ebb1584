#!/usr/bin/env bash
# Makes the release packages: dist/ZK_REV-<version>-win32.zip and
# dist/ZK_REV-<version>-win64.zip from the two builds, each one's bill of
# materials beside it (ZK_REV-<version>-<win32|win64>.spdx.json); the HEVC
# encoder's own packages, ZK_REV-<version>-<win32|win64>-hevc-encoder.zip
# with theirs (.spdx.json), and beside them the files of the Debian source
# packages built into that plug-in (x265's and libheif's .dsc, .orig.tar.*
# and .debian.tar.*), as the GPL asks of a binary that is given out: one
# copy for both builds; and dist/SHA256SUMS for all of them. Entry times come from SOURCE_DATE_EPOCH, else the last commit's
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
  cmake --build --preset "$preset" --target release_package hevc_encoder_package
  shipped+=(build/"$preset"/package/*.zip build/"$preset"/package/*.spdx.json)
  shipped+=(build/"$preset"/package-hevc-encoder/*.zip build/"$preset"/package-hevc-encoder/*.spdx.json)
done
# The source packages of the encoder plug-in, as fetched: each file its
# .dsc names, and the .dsc.
for package in x265 libheif; do
  dsc=build/third_party/download/$(head -n 1 "build/third_party/$package/.unpacked")
  shipped+=("$dsc")
  for file in $(awk '/^Files:/ {on = 1; next} /^[^ ]/ {on = 0} on {print $3}' "$dsc"); do
    shipped+=("build/third_party/download/$file")
  done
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
