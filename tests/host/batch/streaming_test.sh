#!/usr/bin/env bash
# JPEG rows that stream, end to end under Wine: a baseline file and its
# progressive copy (jpegtran: the same coefficients, so the same pixels,
# but it goes the whole-image way) give the same output bytes, to JPEG and
# to PNG, and ImageMagick's pixels; a 16384 x 16384 JPEG goes through in a
# few dozen MB; one cut short near its end fails in one line and leaves
# nothing behind. BMP the same: an uncompressed palette file streams both
# ways and its RLE8 copy (the same pixels) goes the whole-image way, to the
# same bytes; JPEG rows written to BMP as they come match the whole-image
# encoder's bytes; a 16384 x 16384 24-bit BMP (805 MB) goes through in a
# few dozen MB, and one cut short fails alike. TIFF in strips and tiles
# gives the same bytes streamed as whole and ImageMagick's pixels; 268 MP
# go to TIFF, back and TIFF to TIFF in a few dozen MB; a strip cut short
# fails in one line.
# PNG likewise: each kind that streams gives the bytes of
# its interlaced copy, which goes the whole-image way; 20000 x 20000 goes
# through in constant memory; cut short or corrupt near its end, nothing
# is left behind.
# Usage: streaming_test.sh RUNNER... -- BIN_DIR
set -uo pipefail
# Every image whose format streams streams here, however small: the test
# is about the rows that stream (filterhost leaves small ones whole).
export FILTERHOST_STREAM_ABOVE_PIXELS=0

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
  mkdir bmp_in bmp_whole
  "$im" plasma.png -colors 200 -type Palette -density 300 -units PixelsPerInch -compress None BMP3:bmp_in/palette.bmp
  "$im" plasma.png -colors 200 -type Palette -density 300 -units PixelsPerInch -compress RLE BMP3:bmp_whole/palette.bmp
  # ImageMagick writes a palette BMP as RLE8 unless told not to: the one
  # that is to stream must say compression 0, its copy 1.
  compression() { od -An -tu4 -j30 -N4 "$1" | tr -d ' '; }
  [ "$(compression bmp_in/palette.bmp)" = 0 ] && [ "$(compression bmp_whole/palette.bmp)" = 1 ]
  "$im" plasma.png -type TrueColor BMP3:bmp_in/rgb.bmp
  "$im" plasma.png -alpha set -channel A -fx 'i/w' +channel bmp_in/alpha.bmp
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
  fh apply "$bin/ZK_REV.dll" "$f" -o "out_streamed/$name.bmp" --settings-dir settings --quiet &&
    fh apply "$bin/ZK_REV.dll" "whole/$name.jpg" -o "out_whole/$name.bmp" --settings-dir settings --quiet ||
    bad "$name: to BMP failed"
  for ext in jpg png bmp; do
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

# --- BMP: a streamed file and its RLE8 copy to the same bytes; ImageMagick's pixels and alpha
mkdir bmp_out_streamed bmp_out_whole
for ext in bmp png; do
  fh apply "$bin/ZK_REV.dll" bmp_in/palette.bmp -o "bmp_out_streamed/palette.$ext" --settings-dir settings --quiet &&
    fh apply "$bin/ZK_REV.dll" bmp_whole/palette.bmp -o "bmp_out_whole/palette.$ext" --settings-dir settings --quiet ||
    bad "palette BMP to .$ext failed"
  if [ -s "bmp_out_streamed/palette.$ext" ] && cmp -s "bmp_out_streamed/palette.$ext" "bmp_out_whole/palette.$ext"; then
    ok "palette BMP to .$ext: the same bytes streamed as from its RLE8 copy"
  else bad "palette BMP to .$ext: streamed and whole-image outputs differ"; fi
done
rgba() { "$im" "$1" -depth 8 rgba:- | sha256sum | cut -c1-16; }
for name in palette rgb alpha; do
  "$im" "bmp_in/$name.bmp" -channel RGB -negate +channel "negated_$name.png"
  for ext in bmp png; do
    fh apply "$bin/ZK_REV.dll" "bmp_in/$name.bmp" -o "bmp_out_streamed/$name.$ext" --settings-dir settings --quiet --force
    if [ "$(rgba "bmp_out_streamed/$name.$ext")" = "$(rgba "negated_$name.png")" ]; then
      ok "$name BMP to .$ext: ImageMagick's pixels and alpha"
    else bad "$name BMP to .$ext: pixels differ from ImageMagick's -negate"; fi
  done
done

# --- 805 MB of BMP through in constant memory, every byte inverted in place
python3 "$support/tiled_ppm.py" tile.rgb 1024 16384 bmp > big.bmp
big_bmp_out=$work/out_streamed/big.bmp
peak_of "filterhost.exe .*$big_bmp_out" fh apply "$bin/ZK_REV.dll" big.bmp -o "$big_bmp_out" --settings-dir settings \
  --quiet 2>big_bmp.err
status=$?
peak_kb=$(cat peak.txt)
# The same headers, and each pixel byte the input's inverted: rows in their place.
inverted=$(python3 - big.bmp "$big_bmp_out" <<'PY'
import sys
flip = bytes(255 - i for i in range(256))
a, b = open(sys.argv[1], 'rb'), open(sys.argv[2], 'rb')
same = a.read(54) == b.read(54)
while same:
    part = a.read(1 << 22)
    same = part.translate(flip) == b.read(1 << 22)
    if not part:
        break
print('yes' if same else 'no')
PY
)
if [ $status = 0 ] && [ "$inverted" = yes ] && [ "$peak_kb" -gt 0 ] && [ "$peak_kb" -lt "$most_streamed_kb" ] 2>/dev/null; then
  ok "16384 x 16384 BMP to BMP, every byte inverted in place, peak $((peak_kb / 1024)) MB"
else bad "16384 x 16384 BMP: status $status, inverted '$inverted', peak '$peak_kb' KB, $(cat big_bmp.err)"; fi
rm -f "$big_bmp_out"
# --- TIFF: strips and tiles, either byte order, to the same bytes streamed
# as whole, and ImageMagick's pixels
make_tiff_inputs() (
  set -e
  mkdir tiff_in tiff_out_streamed tiff_out_whole
  rgb=(plasma.png -depth 8)
  "$im" "${rgb[@]}" -compress LZW -define tiff:predictor=2 tiff_in/lzw_predictor.tif
  "$im" "${rgb[@]}" -compress Zip -endian MSB -define tiff:rows-per-strip=7 tiff_in/zip_motorola.tif
  "$im" "${rgb[@]}" -compress LZW -define tiff:predictor=2 -define tiff:tile-geometry=64x48 tiff_in/tiles.tif
  "$im" "${rgb[@]}" -colorspace Gray -compress None tiff_in/grey.tif
  "$im" "${rgb[@]}" -alpha set -channel A -fx 'i/w' +channel -compress RLE tiff_in/alpha.tif
  "$im" "${rgb[@]}" -compress LZW -density 300 -units PixelsPerInch -profile /usr/share/color/icc/sRGB.icc \
    -set comment "kept when streamed" tiff_in/metadata.tif
  exiftool -q -overwrite_original -XMP-dc:Title=streamed -EXIF:ISO=200 -GPSLatitude=10 -GPSLatitudeRef=N \
    tiff_in/metadata.tif
)
must "make the TIFF inputs" make_tiff_inputs
fh apply "$bin/ZK_REV.dll" tiff_in/*.tif --out-dir tiff_out_streamed --settings-dir settings --quiet ||
  bad "TIFF streamed: failed"
FILTERHOST_STREAM_ABOVE_PIXELS=$((1 << 40)) fh apply "$bin/ZK_REV.dll" tiff_in/*.tif --out-dir tiff_out_whole \
  --settings-dir settings --quiet || bad "TIFF whole: failed"
for f in tiff_in/*.tif; do
  name=$(basename "$f")
  if [ -s "tiff_out_streamed/$name" ] && cmp -s "tiff_out_streamed/$name" "tiff_out_whole/$name"; then
    ok "TIFF $name: the same bytes streamed as whole"
  else bad "TIFF $name: streamed and whole-image outputs differ"; fi
  "$im" "$f" -channel RGB -negate +channel "negated_$name.png"
  [ "$(rgba "tiff_out_streamed/$name")" = "$(rgba "negated_$name.png")" ] && ok "TIFF $name: ImageMagick's pixels" ||
    bad "TIFF $name: pixels differ from ImageMagick's -negate"
done

# A TIFF's profile, XMP, EXIF, GPS and comment, streamed on to PNG
# and JPEG as the whole-image way hands them on (TIFF to TIFF: above)
for ext in png jpg; do
  fh apply "$bin/ZK_REV.dll" tiff_in/metadata.tif -o "tiff_out_streamed/metadata.$ext" --settings-dir settings --quiet
  FILTERHOST_STREAM_ABOVE_PIXELS=$((1 << 40)) fh apply "$bin/ZK_REV.dll" tiff_in/metadata.tif \
    -o "tiff_out_whole/metadata.$ext" --settings-dir settings --quiet
  got=$(exiftool -s -s -s -ICC_Profile:ProfileDescription -XMP-dc:Title -EXIF:ISO -GPS:GPSLatitudeRef -Comment \
    "tiff_out_streamed/metadata.$ext" | tr '\n' '|')
  if [ "$got" = "sRGB|streamed|200|North|kept when streamed|" ] &&
     cmp -s "tiff_out_streamed/metadata.$ext" "tiff_out_whole/metadata.$ext"; then
    ok "TIFF to $ext streamed: profile, XMP, EXIF, GPS and comment kept, the same bytes as whole"
  else bad "TIFF to $ext streamed: '$got', or streamed and whole-image outputs differ"; fi
done

# --- 268 MP of TIFF both ways in constant memory: the big BMP written as
# LZW strips, read back to BMP (inverted twice: the BMP's own bytes), and
# TIFF to TIFF
big_tif=$work/big.tif
peak_of "filterhost.exe .*$big_tif" fh apply "$bin/ZK_REV.dll" big.bmp -o "$big_tif" --settings-dir settings --quiet \
  2>big_tif.err
status=$? written_kb=$(cat peak.txt)
back=$work/tiff_out_streamed/back.bmp
peak_of "filterhost.exe .*$back" fh apply "$bin/ZK_REV.dll" "$big_tif" -o "$back" --settings-dir settings --quiet \
  2>>big_tif.err
status=$((status | $?)) read_kb=$(cat peak.txt)
if [ $status = 0 ] && cmp -s big.bmp "$back" && [ "$written_kb" -gt 0 ] && [ "$written_kb" -lt "$most_streamed_kb" ] &&
   [ "$read_kb" -gt 0 ] && [ "$read_kb" -lt "$most_streamed_kb" ] 2>/dev/null; then
  ok "16384 x 16384 BMP to TIFF and back, peaks $((written_kb / 1024)) MB and $((read_kb / 1024)) MB"
else bad "16384 x 16384 TIFF: status $status, peaks '$written_kb' and '$read_kb' KB, $(cat big_tif.err)"; fi
rm -f "$back"
big_tif_out=$work/tiff_out_streamed/big.tif
peak_of "filterhost.exe .*$big_tif_out" fh apply "$bin/ZK_REV.dll" "$big_tif" -o "$big_tif_out" --settings-dir settings \
  --quiet 2>big_tif.err
status=$? peak_kb=$(cat peak.txt)
size=$(identify -ping -format "%wx%h" "$big_tif_out" 2>/dev/null)
if [ $status = 0 ] && [ "$size" = 16384x16384 ] && [ "$peak_kb" -gt 0 ] && [ "$peak_kb" -lt "$most_streamed_kb" ] 2>/dev/null
then ok "16384 x 16384 TIFF to TIFF, peak $((peak_kb / 1024)) MB"
else bad "16384 x 16384 TIFF to TIFF: status $status, output '$size', peak '$peak_kb' KB, $(cat big_tif.err)"; fi
rm -f "$big_tif_out"
# The last strip moved to the end of the file, its bytes cut short there:
# found by the rows, with the output open.
python3 - "$big_tif" cut.tif <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
directory, = struct.unpack_from('<I', data, 4)
entries, = struct.unpack_from('<H', data, directory)
for e in range(entries):
    tag, kind, count, value = struct.unpack_from('<HHII', data, directory + 2 + 12 * e)
    if tag == 273:
        struct.pack_into('<I', data, value + 4 * (count - 1), len(data) - 4)
open(sys.argv[2], 'wb').write(data)
PY
rm -f "$big_tif"
head -c $(($(stat -c%s big.bmp) - 4096)) big.bmp > cut.bmp
rm -f big.bmp

# --- cut short near the end: one line, no output and no temporary file
mkdir out_cut
cut_short() {  # FILE MESSAGE
  fh apply "$bin/ZK_REV.dll" "$1" --out-dir out_cut --settings-dir settings --quiet 2>cut.err
  local status=$?
  sed -i "s/\r$//" cut.err
  mapfile -t lines <cut.err
  if [ $status != 0 ] && [ ${#lines[@]} = 1 ] && [[ ${lines[0]} == *"$1: $2"* ]] && [ -z "$(ls -A out_cut)" ]; then
    ok "$1 cut short near the end: one line, status $status, nothing left in the output folder"
  else bad "$1 cut short: status $status, messages: $(cat cut.err), left: $(ls -A out_cut)"; fi
}
cut_short cut.jpg 'truncated JPEG data'
cut_short cut.bmp 'truncated BMP data'
cut_short cut.tif 'truncated TIFF data'
rm -f cut.tif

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
# Inverted, the mean of each channel is 255 less the input's. libvips sums
# on several threads, in no fixed order: the means agree to far better than
# a hundredth, but not always in their last printed digit.
means() { vips stats "$1" stats.v && for band in 1 2 3; do vips getpoint stats.v 4 $band; done | tr '\n' ' '; }
inverted_means() {
  awk -v a="$(means "$1")" -v b="$(means "$2")" 'BEGIN {
    n = split(a, x, " "); split(b, y, " ")
    for (i = 1; i <= n; i++) if (x[i] + y[i] - 255 > 0.01 || 255 - x[i] - y[i] > 0.01) exit 1
    exit n != 3 }'
}
size_of_big=$(vipsheader -f width "$big_png_out" 2>&1)x$(vipsheader -f height "$big_png_out" 2>&1)
if [ $status = 0 ] && [ "$peak_kb" -gt 0 ] && [ "$peak_kb" -lt "$most_streamed_kb" ] &&
   [ "$size_of_big" = 20000x20000 ] && inverted_means "$big_png_out" big.png; then
  ok "20000 x 20000 PNG to PNG, peak $((peak_kb / 1024)) MB"
else
  bad "20000 x 20000 PNG: status $status, peak '$peak_kb' KB, $size_of_big, means $(means "$big_png_out") against" \
      "$(means big.png), $(cat big_png.err)"
fi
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
