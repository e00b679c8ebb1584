#!/usr/bin/env bash
# TIFF in filterhost, end to end under Wine: each kind of TIFF that is read,
# made by ImageMagick, inverted (red and green) against ImageMagick's own
# inversion; TIFF output read back by ImageMagick as the same pixels as PNG
# output; and the kinds that are not read, truncated files and vast claims
# refused in one line with no output.
# Usage: tiff_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../support/filterhost_script.sh"
# The largest difference of any sample, in 16-bit levels.
difference() { /usr/bin/compare -metric PAE "$1" "$2" null: 2>&1 | cut -d' ' -f1 | cut -d. -f1; }

make_alpha() { "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite alpha.png; }
must "make the image with alpha" make_alpha

# Each line: the fixture's name, how far its inversion may be from
# ImageMagick's (in 16-bit levels; 0 is pixel for pixel), and how ImageMagick
# makes it. ImageMagick inverts 16-bit samples before narrowing them and
# divides associated alpha out at 16 bits, and it writes a palette PNG with
# its 16-bit levels cut rather than rounded; filterhost has 8-bit colour, so
# one level either way is the least difference there can be.
variants=(
  "none.tif          0   rose: -compress None"
  "lzw_predictor.tif 0   rose: -compress LZW -define tiff:predictor=2"
  "zip.tif           0   rose: -compress Zip"
  "zip_predictor.tif 0   wizard: -resize 30% -compress Zip -define tiff:predictor=2"
  "packbits.tif      0   rose: -compress RLE"
  "jpeg_ycbcr.tif    0   wizard: -resize 30% -compress JPEG -quality 85"
  "jpeg_rgb.tif      0   rose: -compress JPEG -define tiff:photometric=rgb"
  "tiles.tif         0   wizard: -resize 30% -compress LZW -define tiff:tile-geometry=32x32"
  "tiles_jpeg.tif    0   wizard: -resize 30% -compress JPEG -define tiff:tile-geometry=64x64"
  "big_endian.tif    0   rose: -compress LZW -define tiff:predictor=2 -endian MSB"
  "big_endian16.tif  0   rose: -depth 16 -endian MSB"
  "rgb16.tif         0   rose: -depth 16 -compress Zip"
  "grey8.tif         0   wizard: -resize 30% -colorspace Gray -compress LZW"
  "grey16.tif        257 rose: -colorspace Gray -depth 16"
  "grey4.tif         0   rose: -colorspace Gray -depth 4"
  "mono.tif          0   rose: -monochrome"
  "mono_zip.tif      0   wizard: -resize 30% -monochrome -compress Zip"
  "palette.tif       257 wizard: -resize 30% -colors 200 -type Palette"
  "palette4.tif      0   rose: -colors 16 -type Palette -depth 4"
  "cmyk.tif          257 wizard: -resize 30% -colorspace CMYK"
  "unassociated.tif  0   alpha.png -define tiff:alpha=unassociated"
  "associated.tif    257 alpha.png -define tiff:alpha=associated"
  "planar.tif        0   rose: -interlace Plane -compress LZW"
  "two_pages.tif     0   rose: wizard: -compress LZW"
)
mkdir -p in out
for entry in "${variants[@]}"; do
  read -ra made <<<"$entry"
  "$im" "${made[@]:2}" "in/${made[0]}" || bad "ImageMagick could not make ${made[0]}"
done
settings() { write_settings "$4/zk_rev.dat" "$1" "$2" "$3"; }
mkdir -p s6 s7
settings 1 1 0 s6
settings 1 1 1 s7
# Written as PNG, to compare the decoding alone.
for input in in/*.tif; do
  fh apply "$plugin" "$input" -o "out/$(basename "$input" .tif).png" --settings-dir s6 --quiet || bad "$input: filterhost failed"
done
for entry in "${variants[@]}"; do
  read -r name tolerance _ <<<"$entry"
  out=out/${name%.tif}.png
  source=in/$name
  # ImageMagick inverts CMYK before converting it; filterhost gets colour.
  case $name in cmyk*) "$im" "$source" -colorspace sRGB -depth 8 cmyk_srgb.png; source=cmyk_srgb.png ;; esac
  "$im" "$source[0]" -channel RG -negate ref.png
  if [ ! -f "$out" ]; then bad "$name: no output"; continue; fi
  if [ "$tolerance" = 0 ]; then
    if [ "$(pixels "$out")" = "$(pixels ref.png)" ]; then ok "$name agrees with ImageMagick"
    else bad "$name differs from ImageMagick -channel RG -negate"; fi
  else
    pae=$(difference "$out" ref.png)
    if [ -n "$pae" ] && [ "$pae" -le "$tolerance" ]; then ok "$name within $tolerance of ImageMagick"
    else bad "$name differs from ImageMagick by $pae of 65535"; fi
  fi
done

# TIFF output: what ImageMagick reads back is what PNG output holds, alpha
# included; and the file is LZW with the predictor, alpha unassociated.
for input in in/lzw_predictor.tif in/unassociated.tif in/grey16.tif; do
  base=$(basename "$input" .tif)
  fh apply "$plugin" "$input" -o "out/$base.out.tif" --settings-dir s7 --quiet &&
    fh apply "$plugin" "$input" -o "out/$base.out.png" --settings-dir s7 --quiet
  if [ -f "out/$base.out.tif" ] && [ "$(pixels "out/$base.out.tif")" = "$(pixels "out/$base.out.png")" ]; then
    ok "$base as TIFF output equals PNG output"
  else bad "$base as TIFF output differs from PNG output"; fi
done
described=$(/usr/bin/identify -format '%[tiff:alpha] %C %[tiff:endian]' out/unassociated.out.tif 2>/dev/null)
[ "$described" = "unassociated LZW lsb" ] && ok "TIFF output: $described" || bad "TIFF output is '$described'"
# The Predictor entry, little-endian: tag 317, SHORT, one value, 2.
if LC_ALL=C grep -qaP '\x3d\x01\x03\x00\x01\x00\x00\x00\x02\x00' out/lzw_predictor.out.tif; then
  ok "TIFF output has the horizontal predictor"; else bad "TIFF output lacks the predictor"; fi

# --- refused: one line, non-zero status, no output
expect_refusal() {
  local name=$1 message=$2 input=$3
  rm -f refused.png
  local err code lines
  err=$(fh apply "$plugin" "$input" -o refused.png --settings-dir s7 2>&1 >/dev/null); code=$?
  lines=$(printf '%s\n' "$err" | grep -c .)
  if [ $code -ne 1 ]; then bad "$name: status $code ($err)"; return; fi
  if ! printf '%s' "$err" | grep -qF -- "$message"; then bad "$name: message '$err' lacks '$message'"; return; fi
  if [ "$lines" -ne 1 ]; then bad "$name: $lines lines: $err"; return; fi
  if [ -e refused.png ]; then bad "$name: output exists"; return; fi
  ok "$name: $err"
}

mkdir -p bad
"$im" rose: -define quantum:format=floating-point -depth 32 bad/float32.tif 2>/dev/null
"$im" rose: -define quantum:format=floating-point -depth 16 bad/float16.tif 2>/dev/null
"$im" rose: -depth 12 bad/twelve.tif 2>/dev/null
"$im" rose: -compress Fax bad/fax.tif 2>/dev/null
# JPEG-2000 in TIFF (Compression 34712), which ImageMagick does not write:
# the Compression entry of an uncompressed file patched. A little-endian
# IFD entry is tag, type, count, value: 0103 0003 00000001 0001.
cp in/none.tif bad/jpeg2000.tif
entry=$(LC_ALL=C grep -obUaP '\x03\x01\x03\x00\x01\x00\x00\x00\x01\x00' bad/jpeg2000.tif | head -1 | cut -d: -f1)
[ -n "$entry" ] && printf '\x98\x87' | dd of=bad/jpeg2000.tif bs=1 seek=$((entry + 8)) conv=notrunc status=none
# Truncated: LZW strips cut at two thirds; a header cut before its IFD.
size=$(stat -c %s in/lzw_predictor.tif)
head -c $((size * 2 / 3)) in/lzw_predictor.tif > bad/cut.tif
head -c 6 in/none.tif > bad/cut_header.tif
# A vast claim: the ImageWidth and ImageLength of an uncompressed file set to
# 40000 x 40000 (over the pixel limit), and to 4000 x 4000 (within it, but
# far beyond the bytes its strips cover).
patch_dimensions() {
  local file=$1 value=$2 tag offset
  for tag in '\x00\x01' '\x01\x01'; do
    offset=$(LC_ALL=C grep -obUaP "$tag"'[\x03\x04]\x00\x01\x00\x00\x00' "$file" | head -1 | cut -d: -f1)
    [ -n "$offset" ] && printf '\x03\x00\x01\x00\x00\x00'"$value"'\x00\x00' |
      dd of="$file" bs=1 seek=$((offset + 2)) conv=notrunc status=none
  done
}
cp in/none.tif bad/vast.tif; patch_dimensions bad/vast.tif '\x40\x9c'
cp in/none.tif bad/claims.tif; patch_dimensions bad/claims.tif '\xa0\x0f'

expect_refusal "32-bit float" "32-bit float TIFF is not read" bad/float32.tif
expect_refusal "16-bit float" "16-bit float TIFF is not read" bad/float16.tif
expect_refusal "12-bit samples" "TIFF with 12-bit samples is not read" bad/twelve.tif
expect_refusal "CCITT fax" "TIFF with CCITT Group 3 compression is not read" bad/fax.tif
expect_refusal "JPEG-2000" "JPEG-2000 in TIFF is not read" bad/jpeg2000.tif
expect_refusal "truncated strips" "truncated TIFF data" bad/cut.tif
expect_refusal "truncated header" "truncated TIFF data" bad/cut_header.tif
expect_refusal "vast image" "is too large" bad/vast.tif
expect_refusal "claims more than its strips hold" "far more than the" bad/claims.tif

finish "tiff"
