#!/usr/bin/env bash
# JPEG rows that stream, end to end under Wine: a baseline file and its
# progressive copy (jpegtran: the same coefficients, so the same pixels,
# but it goes the whole-image way) give the same output bytes, to JPEG and
# to PNG, and ImageMagick's pixels; a 16384 x 16384 JPEG goes through in a
# few dozen MB; one cut short near its end fails in one line and leaves
# nothing behind.
# Usage: streaming_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

support=$(cd "$(dirname "$0")/../../support" && pwd)
. "$support/script_test.sh"
. "$support/peak_memory.sh"
parse_runner "$@"
bin=${rest[0]}
im=/usr/bin/convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fh() { "${runner[@]}" "$bin/filterhost.exe" "$@"; }
pixels() { "$im" "$1" -depth 8 rgb:- | sha256sum | cut -c1-16; }
# The whole-image way's peak for 16384 x 16384 is 1.6 GB; the streamed
# one's about 40 MB, most of it Wine's own.
most_streamed_kb=$((200 * 1024))

# Baseline files of the kinds that stream, each beside its progressive copy.
make_inputs() (
  set -e
  mkdir in whole out_streamed out_whole settings
  "$im" -size 301x199 plasma:fractal -seed 3 plasma.png
  "$im" plasma.png -quality 85 -sampling-factor 2x2 -set comment "a comment" -density 300 -units PixelsPerInch \
    in/420_metadata.jpg
  "$im" plasma.png -quality 80 -sampling-factor 2x1 in/422.jpg
  "$im" plasma.png -quality 92 -sampling-factor 1x1 in/444.jpg
  "$im" plasma.png -colorspace Gray in/grey.jpg
  "$im" plasma.png -colorspace CMYK in/cmyk.jpg
  "$im" plasma.png ppm:- | cjpeg -quality 75 -restart 1 > in/restarts.jpg
  for f in in/*.jpg; do jpegtran -copy all -progressive "$f" > "whole/$(basename "$f")"; done
  "$im" -size 1024x1024 plasma:fractal -seed 11 -depth 8 rgb:tile.rgb
  python3 "$support/tiled_ppm.py" tile.rgb 1024 16384 | cjpeg -quality 85 > big.jpg
  head -c $(($(stat -c%s big.jpg) - 4096)) big.jpg > cut.jpg
)
must "make the input images" make_inputs

# --- the same output either way, and ImageMagick's pixels
fh apply "$bin/ZK_REV.dll" in/*.jpg --out-dir out_streamed --settings-dir settings --quiet || bad "streamed: failed"
fh apply "$bin/ZK_REV.dll" whole/*.jpg --out-dir out_whole --settings-dir settings --quiet || bad "whole: failed"
for f in in/*.jpg; do
  name=$(basename "$f" .jpg)
  fh apply "$bin/ZK_REV.dll" "$f" -o "out_streamed/$name.png" --settings-dir settings --quiet &&
    fh apply "$bin/ZK_REV.dll" "whole/$name.jpg" -o "out_whole/$name.png" --settings-dir settings --quiet ||
    bad "$name: to PNG failed"
  for ext in jpg png; do
    if [ -s "out_streamed/$name.$ext" ] && cmp -s "out_streamed/$name.$ext" "out_whole/$name.$ext"; then
      ok "$name to .$ext: the same bytes streamed as whole"
    else bad "$name to .$ext: streamed and whole-image outputs differ"; fi
  done
  # ImageMagick's -negate of CMYK inverts the inks, not the colours.
  [ "$name" = cmyk ] && continue
  "$im" "$f" -negate "negated_$name.png"
  if [ "$(pixels "out_streamed/$name.png")" = "$(pixels "negated_$name.png")" ]; then
    ok "$name: ImageMagick's pixels"
  else bad "$name: pixels differ from ImageMagick's -negate"; fi
done

# --- 268 MP through in constant memory
big_out=$work/out_streamed/big.jpg
peak_of "filterhost.exe .*$big_out" fh apply "$bin/ZK_REV.dll" big.jpg -o "$big_out" --settings-dir settings --quiet \
  2>big.err
status=$?
peak_kb=$(cat peak.txt)
size=$(identify -ping -format "%wx%h" out_streamed/big.jpg 2>/dev/null)
if [ "$size" = 16384x16384 ] && [ "$peak_kb" -gt 0 ] && djpeg -outfile /dev/null out_streamed/big.jpg 2>/dev/null &&
   [ "$peak_kb" -lt "$most_streamed_kb" ] 2>/dev/null; then
  ok "16384 x 16384 JPEG to JPEG, peak $((peak_kb / 1024)) MB"
else bad "16384 x 16384: status $status, output '$size', peak '$peak_kb' KB, $(cat big.err)"; fi
rm -f out_streamed/big.jpg

# --- cut short near the end
mkdir out_cut
fh apply "$bin/ZK_REV.dll" cut.jpg --out-dir out_cut --settings-dir settings --quiet 2>cut.err
status=$?
sed -i "s/\r$//" cut.err
mapfile -t lines <cut.err
if [ $status != 0 ] && [ ${#lines[@]} = 1 ] && [[ ${lines[0]} == *'cut.jpg: truncated JPEG data'* ]] &&
   [ -z "$(ls -A out_cut)" ]; then
  ok "cut short near the end: one line, status $status, nothing left in the output folder"
else bad "cut short: status $status, messages: $(cat cut.err), left: $(ls -A out_cut)"; fi

finish streaming
