#!/usr/bin/env bash
# WebP in filterhost, end to end under Wine: each kind of WebP that is read,
# made by cwebp, img2webp and webpmux, inverted against ImageMagick's own
# inversion (both decode with libwebp, so lossy pixels agree exactly too);
# WebP output read back by ImageMagick and dwebp, lossless where the input
# was, lossy at the input's quality or at --quality; animations frame by
# frame (each frame's rectangle, offset, duration, disposal, blending and
# coding, the loop count and background, as webpmux lists them, and each
# frame against ImageMagick's inversion of it), into PNG as the first frame
# with one warning line; the ICC profile, EXIF and XMP kept, on stills and
# animations; truncated, corrupt and vast files, and animations whose
# frames together are too large, refused in one line with no output.
# Usage: webp_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
# "Lossy" or "Lossless", as webpinfo names the first frame's bitstream.
coding() { webpinfo "$1" 2>/dev/null | sed -n 's/^ *Format: *\(Loss[a-z]*\).*/\1/p' | head -1; }
size() { stat -c %s "$1"; }

make_fixtures() {
  set -e
  mkdir -p in src
  "$im" rose: src/rose.png
  "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite src/alpha.png
  "$im" rose: -crop 40x30+0+0 +repage src/corner.png
  "$im" wizard: -resize 70x46! src/wizard.png
  cwebp -quiet -q 80 src/rose.png -o in/lossy.webp
  cwebp -quiet -lossless src/rose.png -o in/lossless.webp
  cwebp -quiet -q 70 src/alpha.png -o in/alpha_lossy.webp
  cwebp -quiet -lossless -exact src/alpha.png -o in/alpha_lossless.webp
  img2webp -lossy -q 60 src/rose.png src/wizard.png -o in/animated.webp >/dev/null 2>&1
  # A first frame that covers a corner of its canvas only.
  cwebp -quiet -lossless src/corner.png -o src/corner.webp
  cwebp -quiet -lossless src/wizard.png -o src/wizard.webp
  webpmux -frame src/corner.webp +100+10+6 -frame src/wizard.webp +100+0+0 -o in/animated_corner.webp >/dev/null 2>&1
}
must "make the WebP fixtures" make_fixtures

# --- read: each inverted, written as PNG, against ImageMagick's -negate
mkdir -p out s7
write_settings s7/zk_rev.dat 1 1 1
for input in in/*.webp; do
  name=$(basename "$input" .webp)
  fh apply "$plugin" "$input" -o "out/$name.png" --settings-dir s7 --quiet || { bad "$name: filterhost failed"; continue; }
  if [ "$name" = animated_corner ]; then
    # The frame on a transparent black canvas, as libwebp's animation
    # decoder draws it (ImageMagick fills the canvas with opaque black).
    "$im" -size 70x46 xc:none src/corner.png -geometry +10+6 -composite -negate ref.png
  else
    "$im" "$input[0]" -negate ref.png
  fi
  if [ "$(pixels "out/$name.png")" = "$(pixels ref.png)" ]; then ok "$name agrees with ImageMagick"
  else bad "$name differs from ImageMagick -negate"; fi
done

# --- written: read back by ImageMagick and dwebp as the PNG output's
# pixels where the input was lossless; lossy where it was lossy.
for name in lossless alpha_lossless lossy alpha_lossy; do
  fh apply "$plugin" "in/$name.webp" -o "out/$name.out.webp" --settings-dir s7 --quiet
  out=out/$name.out.webp
  if [ ! -f "$out" ]; then bad "$name: no WebP output"; continue; fi
  want=Lossy
  case $name in *lossless) want=Lossless ;; esac
  [ "$(coding "$out")" = "$want" ] && ok "$name written $want" || bad "$name written '$(coding "$out")', not $want"
  if ! dwebp -quiet "$out" -pam -o dwebp.pam; then bad "$name: dwebp cannot read the output"; continue; fi
  if [ "$want" = Lossless ]; then
    if [ "$(pixels "$out")" = "$(pixels "out/$name.png")" ] && [ "$(pixels dwebp.pam)" = "$(pixels "out/$name.png")" ]; then
      ok "$name: WebP output is the PNG output, pixel for pixel"
    else bad "$name: lossless WebP output differs from the PNG output"; fi
  else
    psnr=$(/usr/bin/compare -metric PSNR "$out" "out/$name.png" null: 2>&1 | cut -d' ' -f1 | cut -d. -f1)
    if [ -n "$psnr" ] && [ "$psnr" -ge 25 ]; then ok "$name: lossy WebP output within $psnr dB of the PNG output"
    else bad "$name: lossy WebP output is $psnr dB from the PNG output"; fi
  fi
done

# --- animations, frame by frame: the frames as the file stores them (each
# its own rectangle, offset, duration, disposal, blending and coding), the
# loop count and background, each frame inverted against ImageMagick's
# inversion of that frame alone, lossless frames pixel for pixel.
make_animations() {
  set -e
  "$im" rose: -crop 30x20+20+10 +repage \( +clone -fx 'j/h' \) -alpha off -compose CopyOpacity -composite src/patch.png
  cwebp -quiet -lossless -exact src/patch.png -o src/patch.webp
  cwebp -quiet -q 85 src/wizard.png -o src/wizard_lossy.webp
  # Lossless corner kept, lossy full frame replacing the canvas and then
  # cleared, an alpha patch blended over it; a mixed img2webp animation of
  # its own choosing.
  webpmux -frame src/corner.webp +100+10+6+0+b -frame src/wizard_lossy.webp +250+0+0+1-b \
    -frame src/patch.webp +70+20+14+0+b -loop 3 -bgcolor 255,40,80,120 -o in/anim_mixed.webp >/dev/null 2>&1
  # Later frames that change a part of the first: img2webp writes their
  # rectangles alone, at offsets and with the blending of its choosing.
  "$im" src/wizard.png -fill red -draw 'rectangle 30,12 51,33' src/wizard_red.png
  "$im" src/wizard_red.png -fill blue -draw 'rectangle 4,20 15,41' src/wizard_blue.png
  img2webp -loop 0 -lossless -d 40 src/wizard.png -d 90 src/wizard_red.png -lossy -q 70 -d 60 src/wizard_blue.png \
    -o in/anim_img2webp.webp >/dev/null 2>&1
}
must "make the animated fixtures" make_animations
# The frame table without the bitstreams' sizes, and the loop and background.
frame_table() { webpmux -info "$1" | awk '/^ *[0-9]+:/ { $10 = "" } /^(Canvas|Background|Number| *[0-9]+:)/'; }
frame_count() { webpmux -info "$1" | sed -n 's/^Number of frames: *//p'; }
for name in anim_mixed anim_img2webp; do
  input=in/$name.webp out=out/$name.webp
  fh apply "$plugin" "$input" -o "$out" --settings-dir s7 --quiet
  if [ ! -f "$out" ]; then bad "$name: no WebP output"; continue; fi
  want=$(frame_table "$input") got=$(frame_table "$out")
  if [ -n "$want" ] && [ "$want" = "$got" ]; then ok "$name: $(frame_count "$out") frames, offsets, durations, disposal, blending, coding, loop and background kept"
  else bad "$name: frames differ:"$'\n'"$want"$'\n'"--- written:"$'\n'"$got"; fi
  frames=$(frame_count "$input") agree=0
  for i in $(seq 1 "$frames"); do
    webpmux -get frame "$i" "$input" -o f_in.webp >/dev/null 2>&1
    webpmux -get frame "$i" "$out" -o f_out.webp >/dev/null 2>&1
    "$im" f_in.webp -negate ref.png
    if webpinfo f_in.webp | grep -q Lossless; then
      [ "$(pixels f_out.webp)" = "$(pixels ref.png)" ] && agree=$((agree + 1)) || bad "$name: frame $i not the inverse, pixel for pixel"
    else
      psnr=$(/usr/bin/compare -metric PSNR f_out.webp ref.png null: 2>&1 | cut -d' ' -f1 | cut -d. -f1)
      [ -n "$psnr" ] && [ "$psnr" -ge 25 ] && agree=$((agree + 1)) || bad "$name: lossy frame $i is $psnr dB from the inverse"
    fi
  done
  [ "$agree" = "$frames" ] && ok "$name: each of $frames frames the inverse of the input's"
done
# Into PNG: the first frame on its canvas, and one warning line.
err=$(fh apply "$plugin" in/anim_mixed.webp -o out/anim_mixed.png --settings-dir s7 2>&1 >/dev/null)
"$im" -size 70x46 xc:none src/corner.png -geometry +10+6 -composite -negate ref.png
if [ "$(pixels out/anim_mixed.png)" = "$(pixels ref.png)" ] && [ "$(printf '%s\n' "$err" | grep -c .)" = 1 ] &&
   printf '%s' "$err" | grep -qF "anim_mixed.webp: 2 more frames left out: PNG holds one image"; then
  ok "animation into PNG: the first frame on its canvas; $err"
else bad "animation into PNG: pixels or warning wrong: '$err'"; fi
# Its metadata chunks, set on the animation, kept on the animation.
make_tagged_animation() {
  set -e
  "$im" rose: src/exif_source.jpg
  exiftool -q -overwrite_original -Artist=Zk -Orientation#=6 src/exif_source.jpg
  exiftool -b -EXIF src/exif_source.jpg > src/anim.exif
  printf '%s' "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Roses</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>" > src/anim.xmp
  webpmux -set icc "$profile_for_animation" in/anim_mixed.webp -o src/a1.webp >/dev/null 2>&1
  webpmux -set exif src/anim.exif src/a1.webp -o src/a2.webp >/dev/null 2>&1
  webpmux -set xmp src/anim.xmp src/a2.webp -o src/anim_tagged.webp >/dev/null 2>&1
}
profile_for_animation=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
must "make the tagged animation" make_tagged_animation
fh apply "$plugin" src/anim_tagged.webp -o out/anim_tagged.webp --settings-dir s7 --quiet
got="$(webpmux -get icc out/anim_tagged.webp -o - 2>/dev/null | md5sum)|$(exiftool -s3 -Artist out/anim_tagged.webp 2>/dev/null)|$(exiftool -s3 -n -Orientation out/anim_tagged.webp 2>/dev/null)|$(exiftool -s3 -XMP-dc:Title out/anim_tagged.webp 2>/dev/null)|$(frame_count out/anim_tagged.webp)"
[ "$got" = "$(md5sum <"$profile_for_animation")|Zk|6|Roses|3" ] && ok "animation: profile, EXIF and XMP kept with its 3 frames" || bad "animation kept '$got'"

# --- quality: a lossy input is written at its own quality, as cwebp would
# write the inverted image at that quality (within a tenth in size); a JPEG
# at its estimated quality; a PNG lossless; --quality wins over all.
"$im" rose: -quality 40 src/q40.jpg
cwebp -quiet -q 30 src/rose.png -o src/q30.webp
cwebp -quiet -q 92 src/rose.png -o src/q92.webp
for case_ in "q30.webp 30" "q92.webp 92" "q40.jpg 40"; do
  read -r input quality <<<"$case_"
  base=${input%.*}
  fh apply "$plugin" "src/$input" -o "out/$base.webp" --settings-dir s7 --quiet
  "$im" "src/$input" -negate "src/$base.negated.png"
  cwebp -quiet -q "$quality" "src/$base.negated.png" -o "src/$base.cwebp.webp"
  ours=$(size "out/$base.webp" 2>/dev/null || echo 0) theirs=$(size "src/$base.cwebp.webp")
  if [ "$(coding "out/$base.webp")" = Lossy ] && [ $((ours * 10)) -ge $((theirs * 9)) ] && [ $((ours * 10)) -le $((theirs * 11)) ]; then
    ok "$input written lossy at quality $quality ($ours bytes, cwebp $theirs)"
  else bad "$input written $(coding "out/$base.webp") in $ours bytes; cwebp -q $quality: $theirs"; fi
done
fh apply "$plugin" src/rose.png -o out/from_png.webp --settings-dir s7 --quiet
[ "$(coding out/from_png.webp)" = Lossless ] && ok "PNG input written lossless" || bad "PNG input written '$(coding out/from_png.webp)'"
fh apply "$plugin" in/lossless.webp -o out/q20.webp --settings-dir s7 --quiet --quality 20
fh apply "$plugin" in/lossless.webp -o out/q95.webp --settings-dir s7 --quiet --quality 95
if [ "$(coding out/q20.webp)" = Lossy ] && [ "$(coding out/q95.webp)" = Lossy ] &&
   [ "$(size out/q20.webp)" -lt $(($(size out/q95.webp) / 2)) ]; then
  ok "--quality 20 and 95: lossy, $(size out/q20.webp) and $(size out/q95.webp) bytes"
else bad "--quality 20 and 95 give $(coding out/q20.webp) $(size out/q20.webp) and $(coding out/q95.webp) $(size out/q95.webp)"; fi

# --- metadata: an RGB profile, EXIF and XMP kept from WebP to WebP and
# from JPEG to WebP; a grey profile is not put on RGB pixels.
profile=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
tag() { exiftool -s3 "$@" 2>/dev/null; }
make_tagged() {
  set -e
  webpmux -set icc "$profile" in/lossless.webp -o src/tagged.webp >/dev/null 2>&1
  exiftool -q -overwrite_original -Artist=Zk -Orientation#=6 -XMP-dc:Title=Roses src/tagged.webp
  "$im" rose: -profile "$profile" src/tagged.jpg
  exiftool -q -overwrite_original -Artist=Zk -Orientation#=6 -XMP-dc:Title=Roses src/tagged.jpg
  "$im" rose: -colorspace Gray -profile /usr/share/color/icc/Gray.icc src/grey.jpg
}
must "make the tagged fixtures" make_tagged
want_profile=$(md5sum <"$profile")
for input in src/tagged.webp src/tagged.jpg; do
  out=out/$(basename "$input" | tr . _).webp
  fh apply "$plugin" "$input" -o "$out" --settings-dir s7 --quiet
  got="$(exiftool -b -ICC_Profile "$out" 2>/dev/null | md5sum)|$(tag -Artist "$out")|$(tag -n -Orientation "$out")|$(tag -XMP-dc:Title "$out")"
  [ "$got" = "$want_profile|Zk|6|Roses" ] && ok "$input: profile, EXIF and XMP kept in WebP" || bad "$input: kept '$got'"
done
fh apply "$plugin" src/grey.jpg -o out/grey.webp --settings-dir s7 --quiet
if [ -f out/grey.webp ] && ! webpinfo out/grey.webp | grep -q ICCP; then ok "grey profile not written to WebP"
else bad "grey profile written to WebP (or no output)"; fi
# Read into JPEG, the WebP's chunks land in JPEG's own markers.
fh apply "$plugin" src/tagged.webp -o out/tagged.jpg --settings-dir s7 --quiet
got="$(exiftool -b -ICC_Profile out/tagged.jpg 2>/dev/null | md5sum)|$(tag -Artist out/tagged.jpg)|$(tag -XMP-dc:Title out/tagged.jpg)"
[ "$got" = "$want_profile|Zk|Roses" ] && ok "WebP's profile, EXIF and XMP carried into JPEG" || bad "WebP to JPEG kept '$got'"

# --- refused: one line, non-zero status, no output
refusal_settings=s7

mkdir -p bad
cut_to() { head -c "$2" "$1" > "$3"; }
cut_to in/lossy.webp $(($(size in/lossy.webp) / 2)) bad/cut_lossy.webp
cut_to in/lossless.webp $(($(size in/lossless.webp) * 2 / 3)) bad/cut_lossless.webp
cut_to in/lossy.webp 20 bad/cut_header.webp
cut_to in/animated.webp $(($(size in/animated.webp) / 3)) bad/cut_animated.webp
# Corrupt: the lossless bitstream's first bytes after its header
# overwritten, and a RIFF whose first chunk is neither VP8, VP8L nor VP8X.
cp in/lossless.webp bad/corrupt.webp
printf '\xff\xff\xff\xff\xff\xff\xff\xff' | dd of=bad/corrupt.webp bs=1 seek=25 conv=notrunc status=none
cp in/lossy.webp bad/not_a_frame.webp
printf 'JUNK' | dd of=bad/not_a_frame.webp bs=1 seek=12 conv=notrunc status=none
# A lossy frame of a thousand bytes that claims 16383 x 16383 pixels (the
# dimensions at 6 to 9 in its VP8 payload, which starts at 20).
cp in/lossy.webp bad/claims.webp
printf '\xff\x3f\xff\x3f' | dd of=bad/claims.webp bs=1 seek=26 conv=notrunc status=none

# Two lossless frames of a 1 x 1 pixel each, their headers (and the
# canvas's) made to claim 16383 x 16383: either alone fits in memory, both
# together do not.
cwebp -quiet -lossless src/corner.png -resize 1 1 -o src/dot.webp
webpmux -frame src/dot.webp +100 -frame src/dot.webp +100 -o src/dots.webp >/dev/null 2>&1
python3 - src/dots.webp bad/vast_frames.webp <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
side = 16383
def put24(at, value): data[at:at + 3] = struct.pack('<I', value)[:3]
at = 12
while at + 8 <= len(data):
    fourcc, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
    body = at + 8
    if fourcc == b'VP8X':
        put24(body + 4, side - 1); put24(body + 7, side - 1)
    elif fourcc == b'ANMF':
        put24(body + 6, side - 1); put24(body + 9, side - 1)
        vp8l = body + 16 + 8  # the frame's VP8L chunk, then its signature byte
        bits = struct.unpack('<I', data[vp8l + 1:vp8l + 5])[0]
        bits = (bits & ~0xFFFFFFF) | (side - 1) | ((side - 1) << 14)
        data[vp8l + 1:vp8l + 5] = struct.pack('<I', bits)
    at = body + size + (size & 1)
open(sys.argv[2], 'wb').write(data)
PY
cp in/anim_mixed.webp bad/cut_anim_frame.webp
truncate -s $(($(size in/anim_mixed.webp) - 40)) bad/cut_anim_frame.webp

expect_refusal "truncated lossy" "truncated WebP data" bad/cut_lossy.webp
expect_refusal "truncated lossless" "truncated WebP data" bad/cut_lossless.webp
expect_refusal "truncated header" "truncated WebP data" bad/cut_header.webp
expect_refusal "truncated animation" "truncated WebP data" bad/cut_animated.webp
expect_refusal "animation cut in its last frame" "truncated WebP data" bad/cut_anim_frame.webp
expect_refusal "frames together too large" "pixels in all are too many" bad/vast_frames.webp
expect_refusal "corrupt lossless" "corrupt WebP data" bad/corrupt.webp
expect_refusal "no frame chunk" "corrupt WebP data" bad/not_a_frame.webp
expect_refusal "claims more than its frame holds" "far more than the" bad/claims.webp

finish "webp"
