#!/usr/bin/env bash
# Plug-ins that ask for rows out of order (every row twice over, or from the
# last row up) get the right rows in every format filterhost reads: their
# results, which invert all three channels, are Reverse's, byte for byte.
# Usage: row_order_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../support/script_test.sh"
parse_runner "$@"
bin=${rest[0]}
im=/usr/bin/convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fh() { "${runner[@]}" "$bin/filterhost.exe" "$@"; }

# Tall enough that a host keeping only a few rows at hand would have let
# the first ones go long before a plug-in comes back for them.
make_inputs() (
  set -e
  mkdir in settings
  "$im" -size 96x1500 plasma:fractal -seed 7 in/plain.png
  "$im" in/plain.png -interlace PNG in/interlaced.png
  "$im" in/plain.png -quality 85 in/baseline.jpg
  "$im" in/plain.png -quality 85 -interlace JPEG in/progressive.jpg
  "$im" in/plain.png -type TrueColor in/bottom_up.bmp
  "$im" in/plain.png -compress RLE in/rle.tga
  "$im" in/plain.png -colors 64 in/palette.gif
)
must "make the input images" make_inputs

for plugin in ZK_REV unordered_two_passes unordered_backwards; do
  mkdir -p "out_$plugin"
  fh apply "$bin/$plugin.dll" in/* --out-dir "out_$plugin" --settings-dir settings --quiet ||
    bad "$plugin: filterhost failed"
done
for file in out_ZK_REV/*; do
  name=$(basename "$file")
  for plugin in unordered_two_passes unordered_backwards; do
    if cmp -s "$file" "out_$plugin/$name"; then ok "$plugin: $name is Reverse's"
    else bad "$plugin: $name differs from Reverse's"; fi
  done
done
[ "$(ls out_ZK_REV | wc -l)" = 7 ] && ok "every input written" || bad "only $(ls out_ZK_REV | wc -l) of 7 written"

finish row_order
