#!/usr/bin/env bash
# Plug-ins that ask for rows out of order (every row twice over, from the
# last row up, or the first row again at the end) get the right rows in every format filterhost reads: their
# results, which invert all three channels, are Reverse's, byte for byte.
# Usage: row_order_test.sh RUNNER... -- BIN_DIR
set -uo pipefail
# Every image whose format streams streams here, however small: the test
# is about the rows that stream (filterhost leaves small ones whole).
export FILTERHOST_STREAM_ABOVE_PIXELS=0

. "$(dirname "$0")/../../support/script_test.sh"
parse_runner "$@"
bin=${rest[0]}
im=/usr/bin/convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fh() { "${runner[@]}" "$bin/filterhost.exe" "$@"; }

# Tall enough that a host keeping only a few rows at hand would have let
# the first ones go long before a plug-in comes back for them; the TGA
# files, the baseline JPEGs, the non-interlaced PNGs and the TIFFs (in
# strips and in tiles) stream, the others are decoded whole.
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
  "$im" in/plain.png -depth 8 -compress LZW -define tiff:predictor=2 in/strips.tif
  "$im" in/plain.png -depth 8 -compress Zip -define tiff:tile-geometry=64x64 in/tiles.tif
  # Rows that stream, more of them than are kept at hand (18 MB).
  "$im" -size 2000x3000 gradient:red-blue -compress None in/tall.tga
  "$im" -size 3000x2000 radial-gradient:yellow-navy -compress None -orient TopLeft in/tall_topleft.tga
  "$im" -size 2000x3000 plasma:fractal -seed 9 -quality 90 in/tall.jpg
  "$im" -size 2000x3000 plasma:fractal -seed 13 -depth 8 in/tall_plasma.png
  "$im" -size 2000x3000 plasma:fractal -seed 17 -depth 8 -compress LZW -define tiff:tile-geometry=256x256 \
    in/tall_tiles.tif
)
must "make the input images" make_inputs

for plugin in ZK_REV unordered_two_passes unordered_backwards; do
  mkdir -p "out_$plugin"
  fh apply "$bin/$plugin.dll" in/* --out-dir "out_$plugin" --settings-dir settings --quiet ||
    bad "$plugin: filterhost failed"
done
mkdir -p out_unordered_look_back
fh apply "$bin/unordered_look_back.dll" in/* --out-dir out_unordered_look_back --settings-dir settings --quiet \
  2> look_back.err
status=$?
sed -i "s/\r$//" look_back.err
mapfile -t lines < look_back.err
if [ $status = 1 ] && [ ${#lines[@]} = 6 ] &&
   [[ ${lines[0]} == *'in/tall.jpg: the plug-in came back to row 0 after it had been written out'*'; no output written' ]] &&
   [[ ${lines[1]} == *'in/tall.tga: the plug-in came back to row 0 after it had been written out'*'; no output written' ]] &&
   [[ ${lines[2]} == *'in/tall_plasma.png: the plug-in came back to row 0'* ]] &&
   [[ ${lines[3]} == *'in/tall_tiles.tif: the plug-in came back to row 0'* ]] &&
   [[ ${lines[4]} == *'in/tall_topleft.tga: the plug-in came back to row 0'* ]] && [[ ${lines[5]} == *'5 of 14 files failed' ]] &&
   [ ! -e out_unordered_look_back/tall.png ] && [ ! -e out_unordered_look_back/tall.jpg ] &&
   [ ! -e out_unordered_look_back/tall_plasma.png ] && [ ! -e out_unordered_look_back/tall_tiles.tif ] &&
   [ -z "$(ls out_unordered_look_back | grep '\.tmp')" ]; then
  ok "unordered_look_back: coming back to a row of a streamed image gone to the output fails in one line, no output"
else bad "unordered_look_back: status $status, messages: $(cat look_back.err)"; fi
for file in out_ZK_REV/*; do
  name=$(basename "$file")
  for plugin in unordered_two_passes unordered_backwards unordered_look_back; do
    # A streamed image's rows that have gone to the output are not held:
    # coming back to the first one fails, and says why.
    [ $plugin = unordered_look_back ] && [[ $name == tall* ]] && continue
    if cmp -s "$file" "out_$plugin/$name"; then ok "$plugin: $name is Reverse's"
    else bad "$plugin: $name differs from Reverse's"; fi
  done
done
count=$(ls out_ZK_REV | wc -l)
[ "$count" = 14 ] && ok "every input written" || bad "only $count of 14 written"

finish row_order
