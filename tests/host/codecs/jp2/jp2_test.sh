#!/usr/bin/env bash
# JPEG 2000 in filterhost, end to end under Wine: JP2 files and bare
# codestreams made by libvips (OpenJPEG), lossless and lossy, 16-bit, grey
# and alpha, inverted against ImageMagick's own inversion (both decode with
# OpenJPEG, so lossy pixels agree exactly too); JP2 output read back by
# ImageMagick: exact from a lossless input, within a PSNR bound from a lossy
# one or at --quality, grey as one component, alpha kept, the ICC profile in
# the colour box (exiftool) and read back; truncated, corrupt and vast files
# refused in one line with no output.
# Usage: jp2_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
psnr() { /usr/bin/compare -metric PSNR "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
profile=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc

make_fixtures() {
  set -e
  mkdir -p in src
  "$im" rose: src/rose.png
  "$im" rose: -colorspace gray src/grey.png
  "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite src/alpha.png
  "$im" rose: -profile "$profile" src/tagged.png
  "$im" rose: -quality 80 src/rose.jpg
  vips jp2ksave src/rose.png in/lossless.jp2 --lossless
  vips jp2ksave src/rose.png in/lossy.jp2 --Q 35
  vips jp2ksave src/rose.png in/codestream.j2k --lossless
  vips jp2ksave src/grey.png in/grey.jp2 --lossless
  vips jp2ksave src/alpha.png in/alpha.jp2 --lossless
  "$im" rose: -depth 16 -evaluate multiply 0.9 src/deep.png
  vips jp2ksave src/deep.png in/deep.jp2 --lossless
}
must "make the JPEG 2000 fixtures" make_fixtures

# --- read: each inverted, written as PNG, against ImageMagick's -negate
mkdir -p out s7
write_settings s7/zk_rev.dat 1 1 1
for input in in/*; do
  name=$(basename "$input")
  fh apply "$plugin" "$input" -o "out/$name.png" --settings-dir s7 --quiet || { bad "$name: filterhost failed"; continue; }
  if [ "$name" = deep.jp2 ]; then
    # 16-bit: the nearest 8-bit levels of ImageMagick's samples, inverted
    "$im" "$input" -depth 16 -endian LSB rgba:- | python3 "$support/nearest_levels.py" RGB >ref.rgba
    [ "$("$im" "out/$name.png" -depth 8 rgba:- | sha256sum)" = "$(sha256sum <ref.rgba)" ] &&
      ok "$name (16-bit) at the nearest levels, inverted" || bad "$name not at the nearest levels"
    continue
  fi
  "$im" "$input" -negate ref.png
  if [ "$(pixels "out/$name.png")" = "$(pixels ref.png)" ]; then ok "$name read as ImageMagick reads it"
  else bad "$name differs from ImageMagick -negate"; fi
done

# --- written: lossless from a lossless input, exact; alpha kept; grey as
# one component
for name in rose alpha grey; do
  fh apply "$plugin" "src/$name.png" -o "out/$name.jp2" --settings-dir s7 --quiet || { bad "$name.jp2: filterhost failed"; continue; }
  "$im" "src/$name.png" -negate ref.png
  if [ "$(pixels "out/$name.jp2")" = "$(pixels ref.png)" ]; then ok "$name.png to JP2 exact"
  else bad "$name.png to JP2 not exact"; fi
done
channels=$(/usr/bin/identify -format '%[channels]' out/grey.jp2 2>/dev/null)
case $channels in gray*) ok "grey output as one component ($channels)" ;; *) bad "grey output as '$channels'" ;; esac
channels=$(/usr/bin/identify -format '%[channels]' out/rose.jp2 2>/dev/null)
case $channels in srgb*) ok "colour output in colour ($channels)" ;; *) bad "colour output as '$channels'" ;; esac

# --- written lossy: from a JPEG at its own quality, and at --quality; and
# a lossy JP2 stays lossy
fh apply "$plugin" src/rose.jpg -o out/from_jpeg.jp2 --settings-dir s7 --quiet &&
  fh apply "$plugin" src/rose.jpg -o out/from_jpeg.png --settings-dir s7 --quiet
p=$(psnr out/from_jpeg.jp2 out/from_jpeg.png)
awk -v p="$p" 'BEGIN { exit !(p >= 38 && p < 90) }' && ok "JPEG to JP2 lossy, PSNR $p dB" || bad "JPEG to JP2: PSNR '$p'"
fh apply "$plugin" src/rose.png -o out/q20.jp2 --quality 20 --settings-dir s7 --quiet
fh apply "$plugin" src/rose.png -o out/q90.jp2 --quality 90 --settings-dir s7 --quiet
"$im" src/rose.png -negate ref.png
p20=$(psnr out/q20.jp2 ref.png) p90=$(psnr out/q90.jp2 ref.png)
awk -v a="$p20" -v b="$p90" 'BEGIN { exit !(a >= 30 && a < b && b < 90) }' &&
  ok "--quality 20 and 90: PSNR $p20 and $p90 dB" || bad "--quality 20 and 90: PSNR '$p20' and '$p90'"
fh apply "$plugin" in/lossy.jp2 -o out/again.jp2 --settings-dir s7 --quiet
fh apply "$plugin" in/lossless.jp2 -o out/lossless_again.jp2 --settings-dir s7 --quiet
p=$(psnr out/again.jp2 out/lossy.jp2.png)
[ "$(pixels out/lossless_again.jp2)" = "$(pixels out/lossless.jp2.png)" ] &&
  awk -v p="$p" 'BEGIN { exit !(p >= 38 && p < 90) }' &&
  ok "a lossless JP2 written again exact, a lossy one lossy (PSNR $p dB)" || bad "JP2 written again: PSNR '$p'"
# --lossless: a lossy input written exact all the same.
fh apply "$plugin" src/rose.jpg -o out/from_jpeg_lossless.jp2 --lossless --settings-dir s7 --quiet
[ "$(pixels out/from_jpeg_lossless.jp2)" = "$(pixels out/from_jpeg.png)" ] &&
  ok "JPEG to JP2 with --lossless exact" || bad "JPEG to JP2 with --lossless not exact"

# --- the ICC profile: written in the colour box, read back into PNG
fh apply "$plugin" src/tagged.png -o out/tagged.jp2 --settings-dir s7 --quiet &&
  fh apply "$plugin" out/tagged.jp2 -o out/tagged_back.png --settings-dir s7 --quiet
want=$(exiftool -s3 -ProfileDescription "$profile")
got="$(exiftool -s3 -ProfileDescription out/tagged.jp2)|$(exiftool -s3 -ProfileDescription out/tagged_back.png)"
[ -n "$want" ] && [ "$got" = "$want|$want" ] && ok "ICC profile written and read back ($want)" || bad "ICC profile: '$got', want '$want'"
[ "$(pixels out/tagged.jp2)" = "$(pixels out/rose.jp2)" ] && ok "the profile leaves the pixels as they are" || bad "tagged pixels differ"

# --- refused: one line, no output
refusal_settings=s7
head -c 400 in/lossless.jp2 >bad_truncated.jp2
expect_refusal "truncated JP2" "JPEG 2000" bad_truncated.jp2
head -c 60 in/codestream.j2k >bad_header.j2k
expect_refusal "codestream cut in its header" "JPEG 2000" bad_header.j2k
# SOC, then a SIZ of 60000 x 60000 pixels in one tile, three components.
printf '\xff\x4f\xff\x51\x00\x2f\x00\x00\x00\x00\xea\x60\x00\x00\xea\x60%b\x00\x00\xea\x60\x00\x00\xea\x60%b\x00\x03\x07\x01\x01\x07\x01\x01\x07\x01\x01' \
  '\x00\x00\x00\x00\x00\x00\x00\x00' '\x00\x00\x00\x00\x00\x00\x00\x00' >bad_vast.j2k
expect_refusal "vast codestream" "60000 x 60000 pixels" bad_vast.j2k
# The same header with 1 x 1 tiles: 3600 million tiles.
printf '\xff\x4f\xff\x51\x00\x2f\x00\x00\x00\x00\x01\x00\x00\x00\x01\x00%b\x00\x00\x00\x01\x00\x00\x00\x01%b\x00\x03\x07\x01\x01\x07\x01\x01\x07\x01\x01' \
  '\x00\x00\x00\x00\x00\x00\x00\x00' '\x00\x00\x00\x00\x00\x00\x00\x00' >bad_tiles.j2k
expect_refusal "codestream of 65536 tiles" "65536 tiles" bad_tiles.j2k
# A JP2's codestream with its first code blocks overwritten.
cp in/lossless.jp2 bad_corrupt.jp2
printf '\xff\x90\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff' | dd of=bad_corrupt.jp2 bs=1 seek=$(( $(stat -c %s in/lossless.jp2) / 2 )) conv=notrunc 2>/dev/null
rm -f refused.png
fh apply "$plugin" bad_corrupt.jp2 -o refused.png --settings-dir s7 --quiet 2>err.txt; code=$?
# A corrupt tile may decode to wrong pixels or be refused, never crash.
[ $code -le 1 ] && [ "$(grep -c . err.txt)" -le 1 ] && ok "corrupt codestream: status $code, $(grep -c . err.txt) line" || bad "corrupt codestream: status $code: $(cat err.txt)"

finish "jp2"
