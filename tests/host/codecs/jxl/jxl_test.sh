#!/usr/bin/env bash
# JPEG XL in filterhost, end to end under Wine, against libjxl's own tools
# (cjxl, djxl, jxlinfo, Debian's libjxl-tools): files made by cjxl,
# lossless and lossy, alpha, grey, 16-bit, float and an animation, read
# and inverted against djxl's decoding of them (lossless: exactly; the
# deep ones at the nearest 8-bit levels computed here); JPEG XL output
# decoded by djxl: exact from a lossless input, lossy from a JPEG and at
# --quality, grey as one channel, alpha, every frame with its delay; the
# ICC profile, EXIF and XMP written and read back (exiftool); cut, corrupt
# and vast files refused in one line with no output.
# Usage: jxl_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
psnr() { /usr/bin/compare -metric PSNR "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
profile=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
cjxl() { /usr/bin/cjxl "$@" >/dev/null 2>&1; }
djxl() { /usr/bin/djxl "$@" >/dev/null 2>&1; }
# Both files there and of the same pixels (a missing file has none to compare).
same() { [ -s "$1" ] && [ -s "$2" ] && [ "$(pixels "$1")" = "$(pixels "$2")" ]; }

# A float PFM whose samples sit just below and above the midpoints between
# 8-bit levels (k + 0.49 and k + 0.51, over 255): the nearest level tells
# them apart, a truncation or a 16-bit detour may not.
make_float() {
  python3 - "$1" "$2" <<'EOF'
import struct, sys
w, h = 16, 4
vals = []
for y in range(h):
    for x in range(w):
        k = (x * 16 + y * 61) % 255
        for c in range(3):
            frac = 0.49 if (x + c + y) % 2 == 0 else 0.51
            vals.append(min((k + c + frac) / 255.0, 1.0))
with open(sys.argv[1], "wb") as f:
    f.write(b"PF\n%d %d\n-1.0\n" % (w, h))
    for y in reversed(range(h)):          # PFM rows run bottom to top
        f.write(struct.pack("<%df" % (w * 3), *vals[y * w * 3:(y + 1) * w * 3]))
inv = bytearray()
for y in range(h):
    for x in range(w):
        for c in range(3):
            v = vals[(y * w + x) * 3 + c]
            inv.append(255 - int(v * 255 + 0.5))
        inv.append(255)
open(sys.argv[2], "wb").write(bytes(inv))
EOF
}

make_fixtures() {
  set -e
  mkdir -p in src
  "$im" rose: src/rose.png
  "$im" rose: -colorspace gray src/grey.png
  "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite src/alpha.png
  "$im" rose: -profile "$profile" src/tagged.png
  "$im" rose: -quality 80 src/rose.jpg
  "$im" rose: -depth 16 -evaluate multiply 0.9 src/deep.png
  "$im" -size 24x16 xc:red xc:lime xc:blue -set delay '7' -loop 0 src/anim.gif
  exiftool -q -overwrite_original '-Artist=JXL test' '-XMP-dc:Creator=JXL creator' src/rose.jpg
  make_float src/float.pfm src/float_inverted.rgba
  cjxl src/rose.png in/lossless.jxl -d 0
  cjxl src/rose.png in/lossy.jxl -d 1
  cjxl src/grey.png in/grey.jxl -d 0
  cjxl src/alpha.png in/alpha.jxl -d 0
  cjxl src/deep.png in/deep.jxl -d 0
  cjxl src/float.pfm in/float.jxl -d 0
  cjxl src/anim.gif in/anim.jxl -d 0
  cjxl src/tagged.png in/tagged.jxl -d 0
  for f in in/*.jxl; do [ -s "$f" ]; done
}
must "make the JPEG XL fixtures" make_fixtures

mkdir -p out s7
write_settings s7/zk_rev.dat 1 1 1

# --- read: each inverted, against djxl's decoding inverted
for name in lossless lossy grey alpha tagged; do
  fh apply "$plugin" "in/$name.jxl" -o "out/$name.png" --settings-dir s7 --quiet || { bad "$name.jxl: filterhost failed"; continue; }
  djxl "in/$name.jxl" "ref_$name.png" && "$im" "ref_$name.png" -channel RGB -negate +channel "ref_${name}_n.png"
  if same "out/$name.png" "ref_${name}_n.png"; then ok "$name.jxl read as djxl reads it"
  else bad "$name.jxl differs from djxl's pixels, inverted"; fi
done
# 16-bit: the nearest 8-bit levels of djxl's 16-bit samples, inverted.
fh apply "$plugin" in/deep.jxl -o out/deep.png --settings-dir s7 --quiet &&
  djxl in/deep.jxl ref_deep.png &&
  "$im" ref_deep.png -depth 16 -endian LSB rgba:- | python3 "$support/nearest_levels.py" RGB >ref_deep.rgba
[ -s ref_deep.rgba ] && [ "$("$im" out/deep.png -depth 8 rgba:- | sha256sum)" = "$(sha256sum <ref_deep.rgba)" ] &&
  ok "16-bit JPEG XL at the nearest levels, inverted" || bad "16-bit JPEG XL not at the nearest levels"
# Float: each sample at round(255 v), inverted.
fh apply "$plugin" in/float.jxl -o out/float.png --settings-dir s7 --quiet
[ "$("$im" out/float.png -depth 8 rgba:- | sha256sum)" = "$(sha256sum <src/float_inverted.rgba)" ] &&
  ok "float JPEG XL at the nearest levels, inverted" || bad "float JPEG XL not at the nearest levels"
# The profile of a lossless file read and carried into PNG.
want=$(exiftool -s3 -ProfileDescription "$profile")
[ "$(exiftool -s3 -ProfileDescription out/tagged.png)" = "$want" ] && ok "ICC profile read ($want)" ||
  bad "ICC profile not read: '$(exiftool -s3 -ProfileDescription out/tagged.png)'"
# An animation: every frame, each with its delay, into WebP.
fh apply "$plugin" in/anim.jxl -o out/anim.webp --settings-dir s7 --quiet
frames=$(webpinfo out/anim.webp 2>/dev/null | grep -c 'Chunk ANMF')
durations=$(webpinfo out/anim.webp 2>/dev/null | sed -n 's/^ *Duration: *//p' | tr '\n' ' ')
[ "$frames" = 3 ] && [ "$durations" = "70 70 70 " ] && ok "animation read: 3 frames of 70 ms" ||
  bad "animation read: $frames frames, durations '$durations'"

# --- written: lossless from a lossless input, exact (alpha too), grey as one channel
for name in rose alpha grey; do
  fh apply "$plugin" "src/$name.png" -o "out/$name.jxl" --settings-dir s7 --quiet || { bad "$name.jxl: filterhost failed"; continue; }
  djxl "out/$name.jxl" "back_$name.png"
  "$im" "src/$name.png" -channel RGB -negate +channel ref.png
  if same "back_$name.png" ref.png; then ok "$name.png to JPEG XL exact"
  else bad "$name.png to JPEG XL not exact"; fi
done
info=$(jxlinfo out/grey.jxl 2>&1 | head -n 1)
grep -q 'lossless, 8-bit Grayscale' <<<"$info" && ok "grey output as one channel ($info)" || bad "grey output: $info"
info=$(jxlinfo out/alpha.jxl 2>&1 | head -n 1)
grep -q 'lossless, 8-bit RGBA' <<<"$info" && ok "alpha output ($info)" || bad "alpha output: $info"

# --- written lossy: from a JPEG at its own quality, and at --quality; a
# lossy JPEG XL stays lossy, a lossless one lossless
fh apply "$plugin" src/rose.jpg -o out/from_jpeg.jxl --settings-dir s7 --quiet &&
  fh apply "$plugin" src/rose.jpg -o out/from_jpeg.png --settings-dir s7 --quiet && djxl out/from_jpeg.jxl back_jpeg.png
p=$(psnr back_jpeg.png out/from_jpeg.png)
grep -q '(possibly) lossless' <<<"$(jxlinfo out/from_jpeg.jxl 2>&1)" && bad "JPEG to JPEG XL written lossless" ||
  { awk -v p="$p" 'BEGIN { exit !(p >= 30 && p < 90) }' && ok "JPEG to JPEG XL lossy, PSNR $p dB" || bad "JPEG to JPEG XL: PSNR '$p'"; }
fh apply "$plugin" src/rose.png -o out/q20.jxl --quality 20 --settings-dir s7 --quiet
fh apply "$plugin" src/rose.png -o out/q90.jxl --quality 90 --settings-dir s7 --quiet
djxl out/q20.jxl back_q20.png && djxl out/q90.jxl back_q90.png
"$im" src/rose.png -negate ref.png
p20=$(psnr back_q20.png ref.png) p90=$(psnr back_q90.png ref.png)
s20=$(stat -c %s out/q20.jxl) s90=$(stat -c %s out/q90.jxl)
awk -v a="$p20" -v b="$p90" -v x="$s20" -v y="$s90" 'BEGIN { exit !(a >= 20 && a < b && b < 90 && x < y) }' &&
  ok "--quality 20 and 90: PSNR $p20 and $p90 dB, $s20 and $s90 bytes" || bad "--quality 20 and 90: PSNR '$p20' and '$p90', $s20 and $s90 bytes"
# The same distance as cjxl's for the same quality: sizes within 5 %.
cjxl src/rose.png cjxl_q90.jxl -q 90
"$im" src/rose.png -negate neg.png && fh apply "$plugin" neg.png -o out/neg_q90.jxl --quality 90 --settings-dir s7 --quiet
awk -v a="$(stat -c %s out/neg_q90.jxl)" -v b="$(stat -c %s cjxl_q90.jxl)" 'BEGIN { exit !(a > 0.95 * b && a < 1.05 * b) }' &&
  ok "--quality 90 as cjxl -q 90 ($(stat -c %s out/neg_q90.jxl) and $(stat -c %s cjxl_q90.jxl) bytes)" ||
  bad "--quality 90: $(stat -c %s out/neg_q90.jxl) bytes, cjxl -q 90 $(stat -c %s cjxl_q90.jxl)"
fh apply "$plugin" in/lossy.jxl -o out/lossy_again.jxl --settings-dir s7 --quiet
fh apply "$plugin" in/lossless.jxl -o out/lossless_again.jxl --settings-dir s7 --quiet
djxl out/lossless_again.jxl back_lossless.png
grep -q 'lossy' <<<"$(jxlinfo out/lossy_again.jxl 2>&1 | head -n 1)" &&
  same back_lossless.png out/lossless.png &&
  ok "a lossy JPEG XL written again lossy, a lossless one exact" || bad "JPEG XL written again: $(jxlinfo out/lossy_again.jxl 2>&1 | head -n 1)"

# --- animation written: every frame with its delay
fh apply "$plugin" src/anim.gif -o out/anim.jxl --settings-dir s7 --quiet
info=$(jxlinfo -v out/anim.jxl 2>&1)
frames=$(grep -c '^frame:' <<<"$info")
durations=$(sed -n 's/.*duration: \([0-9.]*\) ms.*/\1/p' <<<"$info" | tr '\n' ' ')
[ "$frames" = 3 ] && [ "$durations" = "70.0 70.0 70.0 " ] && ok "animation written: 3 frames of 70 ms" ||
  bad "animation written: $frames frames, durations '$durations'"
djxl out/anim.jxl back_anim.png
"$im" src/anim.gif -coalesce -negate ref_anim.png
same "back_anim.png" ref_anim-0.png && ok "animation's first frame exact" ||
  bad "animation's first frame differs"

# Frames smaller than the canvas, at offsets: written as cropped layers,
# read back (and so inverted back) composed as the GIF's own frames. (The
# round circle's corners do not show blending: with it planted away, the
# composed frames are the same.)
"$im" -size 24x16 xc:red \( -size 8x4 xc:blue -repage +4+6 \) \
  \( -size 6x6 xc:none -fill lime -draw "circle 3,3 3,1" -repage +14+2 \) -set delay 7 -loop 0 src/layers.gif
fh apply "$plugin" src/layers.gif -o out/layers.jxl --settings-dir s7 --quiet &&
  fh apply "$plugin" out/layers.jxl -o out/layers_back.webp --settings-dir s7 --quiet
crops=$(jxlinfo out/layers.jxl 2>&1 | grep -c 'frame: .* at position')
"$im" src/layers.gif -coalesce ref_layers_%d.png && "$im" out/layers_back.webp -coalesce back_layers_%d.png
same back_layers_0.png ref_layers_0.png && same back_layers_1.png ref_layers_1.png && same back_layers_2.png ref_layers_2.png &&
  [ "$crops" = 2 ] && ok "frames at offsets written as 2 cropped layers, composed back exactly" ||
  bad "frames at offsets: $crops cropped layers, or the composed frames differ"

# --- metadata: the ICC profile, EXIF and XMP written and read back
fh apply "$plugin" src/tagged.png -o out/tagged.jxl --settings-dir s7 --quiet && djxl out/tagged.jxl back_tagged.png
got=$(exiftool -s3 -ProfileDescription back_tagged.png)
[ "$got" = "$want" ] && ok "ICC profile written ($want)" || bad "ICC profile written: '$got', want '$want'"
fh apply "$plugin" src/rose.jpg -o out/meta.jxl --settings-dir s7 --quiet &&
  fh apply "$plugin" out/meta.jxl -o out/meta_back.jpg --settings-dir s7 --quiet
got="$(exiftool -s3 -Artist -Creator out/meta.jxl | tr '\n' '|')$(exiftool -s3 -Artist -Creator out/meta_back.jpg | tr '\n' '|')"
[ "$got" = "JXL test|JXL creator|JXL test|JXL creator|" ] && ok "EXIF and XMP written in boxes and read back" ||
  bad "EXIF and XMP: '$got'"

# An XMP box of 17 MiB, more than is kept: the block is left out, said so,
# and the image read all the same.
python3 - in/lossless.jxl <<'EOF'
import struct, sys
code = open(sys.argv[1], "rb").read()
box = lambda kind, data: struct.pack(">I", 8 + len(data)) + kind + data
vast = b"<x:xmpmeta>" + b" " * (17 << 20) + b"</x:xmpmeta>"
open("vast_xmp.jxl", "wb").write(b"\0\0\0\x0cJXL \r\n\x87\n" + box(b"ftyp", b"jxl \0\0\0\0jxl ") +
                                  box(b"jxlc", code) + box(b"xml ", vast))
EOF
said=$(fh apply "$plugin" vast_xmp.jxl -o out/vast_xmp.png --settings-dir s7 --verbose 2>&1)
grep -q "XMP left out: its box holds more than 16 MiB" <<<"$said" && same out/vast_xmp.png out/lossless.png &&
  [ -z "$(exiftool -s3 -XMP out/vast_xmp.png)" ] && ok "an XMP box of 17 MiB left out, the image read" ||
  bad "an XMP box of 17 MiB: $said"

# The EXIF's Orientation becomes the codestream's, which JPEG XL viewers go
# by; a JPEG XL written again keeps its own.
cp src/rose.jpg src/turned.jpg && exiftool -q -overwrite_original '-Orientation#=6' src/turned.jpg
fh apply "$plugin" src/turned.jpg -o out/turned.jxl --settings-dir s7 --quiet &&
  fh apply "$plugin" out/turned.jxl -o out/turned_again.jxl --settings-dir s7 --quiet
got="$(jxlinfo out/turned.jxl 2>&1 | grep '^Orientation')|$(jxlinfo out/turned_again.jxl 2>&1 | grep '^Orientation')"
[ "$got" = "Orientation: 6 (90 degrees clockwise)|Orientation: 6 (90 degrees clockwise)" ] &&
  ok "EXIF Orientation 6 in the codestream, kept when written again" || bad "orientation: '$got'"

# --- refused: one line, no output
refusal_settings=s7
head -c 300 in/lossless.jxl >bad_truncated.jxl
expect_refusal "truncated JPEG XL" "truncated JPEG XL data" bad_truncated.jxl
head -c 300 in/tagged.jxl >bad_truncated_container.jxl
expect_refusal "truncated container" "JPEG XL" bad_truncated_container.jxl
# A codestream header of 65536 x 65536 pixels (4.3 billion): the signature,
# then the size header (not small; the height's 18-bit field, 65535 + 1;
# ratio 1, square) and the image metadata's all_default bit, then zeros.
python3 - <<'EOF'
fields = [(0, 1), (2, 2), (65535, 18), (1, 3), (1, 1)]
v = n = 0
for value, width in fields:
    v |= value << n
    n += width
open("bad_vast.jxl", "wb").write(b"\xff\x0a" + v.to_bytes((n + 7) // 8 + 16, "little"))
EOF
expect_refusal "vast codestream" "65536 x 65536" bad_vast.jxl
cp in/lossless.jxl bad_corrupt.jxl
printf '\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff' | dd of=bad_corrupt.jxl bs=1 seek=40 conv=notrunc 2>/dev/null
rm -f refused.png
fh apply "$plugin" bad_corrupt.jxl -o refused.png --settings-dir s7 --quiet 2>err.txt; code=$?
# Corrupt entropy-coded data may decode to wrong pixels or be refused, never crash.
[ $code -le 1 ] && [ "$(grep -c . err.txt)" -le 1 ] && { [ $code -eq 0 ] || [ ! -e refused.png ]; } &&
  ok "corrupt codestream: status $code, $(grep -c . err.txt) line" || bad "corrupt codestream: status $code: $(cat err.txt)"

finish "jxl"
