#!/usr/bin/env bash
# JPEG rows that stream, end to end under Wine: a baseline file and its
# progressive copy (jpegtran: the same coefficients, so the same pixels,
# but it goes the whole-image way) give the same output bytes, to JPEG and
# to PNG, and ImageMagick's pixels; a 16384 x 16384 JPEG goes through in a
# few dozen MB; one cut short near its end fails in one line and leaves
# nothing behind. PNG likewise: each kind that streams gives the bytes of
# its interlaced copy, which goes the whole-image way; 20000 x 20000 goes
# through in constant memory; cut short or corrupt near its end, nothing
# is left behind.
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

# --- PNG: kinds that stream against their interlaced copies (the same
# pixels and chunks, the whole-image way), to the same bytes
make_png_inputs() (
  set -e
  mkdir png_in png_whole png_out_streamed png_out_whole
  keep=(-define png:exclude-chunks=date,time)
  "$im" plasma.png -depth 8 "${keep[@]}" png_in/colour.png
  "$im" plasma.png -colorspace Gray -depth 8 "${keep[@]}" png_in/grey.png
  "$im" plasma.png -colorspace Gray -depth 16 "${keep[@]}" png_in/grey16.png
  "$im" plasma.png -depth 8 -colors 64 "${keep[@]}" png_in/palette.png
  "$im" plasma.png -depth 8 -alpha set -channel A -fx 'j > 150 ? 0.5 : 1' +channel "${keep[@]}" png_in/late_alpha.png
  "$im" plasma.png -depth 8 -set comment "a comment" -density 300 -units PixelsPerInch "${keep[@]}" \
    png_in/metadata.png
  for f in png_in/*.png; do "$im" "$f" "${keep[@]}" -interlace PNG "png_whole/$(basename "$f")"; done
  # ImageMagick's own dates follow the image data.
  "$im" plasma.png -depth 8 png_in/dated.png
)
must "make the PNG inputs" make_png_inputs
fh apply "$bin/ZK_REV.dll" png_in/*.png --out-dir png_out_streamed --settings-dir settings --quiet ||
  bad "PNG streamed: failed"
fh apply "$bin/ZK_REV.dll" png_whole/*.png --out-dir png_out_whole --settings-dir settings --quiet ||
  bad "PNG whole: failed"
for f in png_whole/*.png; do
  name=$(basename "$f")
  if [ -s "png_out_streamed/$name" ] && cmp -s "png_out_streamed/$name" "png_out_whole/$name"; then
    ok "PNG $name: the same bytes streamed as whole"
  else bad "PNG $name: streamed and whole-image outputs differ"; fi
  # 16-bit samples are narrowed before the plug-in sees them, and
  # ImageMagick's narrowing of its inverse does not always meet that.
  [ "$name" = grey16.png ] && continue
  "$im" "$f" -negate "negated_$name"
  [ "$(pixels "png_out_streamed/$name")" = "$(pixels "negated_$name")" ] && ok "PNG $name: ImageMagick's pixels" ||
    bad "PNG $name: pixels differ from ImageMagick's -negate"
done
"$im" png_in/dated.png -negate negated_dated.png
[ "$(pixels png_out_streamed/dated.png)" = "$(pixels negated_dated.png)" ] &&
  [ -n "$(exiftool -s -s -s -PNG:Datecreate png_out_streamed/dated.png)" ] &&
  ok "PNG with text after the image data: streamed, its pixels and text kept" ||
  bad "PNG dated: $(exiftool -s -PNG:all png_out_streamed/dated.png | tr '\n' ' ')"

# --- 400 MP of PNG through in constant memory, the colour settling the
# layout on the first row
"$im" -size 1000x1000 plasma:fractal -seed 5 -depth 8 rgb:png_tile.rgb
python3 "$support/tiled_png.py" png_tile.rgb 1000 20000 20000 >big.png
big_png_out=$work/png_out_streamed/big.png
peak_of "filterhost.exe .*$big_png_out" fh apply "$bin/ZK_REV.dll" big.png -o "$big_png_out" --settings-dir settings \
  --quiet 2>big_png.err
status=$?
peak_kb=$(cat peak.txt)
# Inverted, the mean of each channel is 255 less the input's.
means() { vips stats "$1" stats.v && for band in 1 2 3; do vips getpoint stats.v 4 $band; done | awk '{printf "%.3f ", $1}'; }
flipped() { means "$1" | awk '{for (i = 1; i <= NF; i++) printf "%.3f ", 255 - $i}'; }
if [ $status = 0 ] && [ "$peak_kb" -gt 0 ] && [ "$peak_kb" -lt "$most_streamed_kb" ] &&
   [ "$(vipsheader -f width "$big_png_out")x$(vipsheader -f height "$big_png_out")" = 20000x20000 ] &&
   [ "$(means "$big_png_out")" = "$(flipped big.png)" ]; then
  ok "20000 x 20000 PNG to PNG, peak $((peak_kb / 1024)) MB"
else bad "20000 x 20000 PNG: status $status, peak '$peak_kb' KB, $(cat big_png.err)"; fi
rm -f "$big_png_out"

# --- cut short near the end (found before anything is written: the chunks
# after the image data are missing) and corrupt near the end (found by the
# rows, with the output and its scratch file open): one line, nothing left
head -c $(($(stat -c%s big.png) - 4096)) big.png >cut.png
python3 - big.png corrupt.png <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
data[-12 - 4 - 100] ^= 0xFF  # in the last IDAT's data: its CRC no longer matches
open(sys.argv[2], 'wb').write(data)
PY
rm big.png
for kind in cut:'truncated PNG data' corrupt:'corrupt PNG data'; do
  name=${kind%%:*} reason=${kind#*:}
  mkdir "png_out_$name"
  fh apply "$bin/ZK_REV.dll" "$name.png" --out-dir "png_out_$name" --settings-dir settings --quiet 2>"$name.err"
  status=$?
  sed -i "s/\r$//" "$name.err"
  mapfile -t lines <"$name.err"
  if [ $status != 0 ] && [ ${#lines[@]} = 1 ] && [[ ${lines[0]} == *"$name.png: $reason"* ]] &&
     [ -z "$(ls -A "png_out_$name")" ]; then
    ok "PNG $name near the end: one line, status $status, nothing left in the output folder"
  else bad "PNG $name: status $status, messages: $(cat "$name.err"), left: $(ls -A "png_out_$name")"; fi
done

finish streaming
