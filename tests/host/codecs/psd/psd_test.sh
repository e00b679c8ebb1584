#!/usr/bin/env bash
# PSD in filterhost, end to end under Wine: the merged image of files
# ImageMagick writes (RGB 8 and 16 bits, raw and PackBits, RGB with alpha,
# grey 8 and 16 bits, CMYK 8 and 16 bits, indexed, bitmap) inverted against
# ImageMagick's own reading of it, or against the image it was written
# from where ImageMagick 6.9 misreads its own file; the ICC profile, XMP
# and IPTC of the image resources kept into PNG (exiftool); crafted headers
# refused in one line with no output.
# Usage: psd_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
icc=/usr/share/color/icc

make_fixtures() {
  set -e
  mkdir -p in src
  "$im" rose: src/rose.png
  "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite src/alpha.png
  "$im" rose: -colors 50 -type Palette src/indexed.png
  "$im" src/rose.png in/rgb.psd
  "$im" src/rose.png -compress none in/rgb_raw.psd
  "$im" src/rose.png -depth 16 in/rgb16.psd
  "$im" src/rose.png -colorspace gray in/grey.psd
  "$im" src/rose.png -colorspace gray -depth 16 in/grey16.psd
  "$im" src/alpha.png in/alpha.psd
  "$im" src/rose.png -colorspace cmyk in/cmyk.psd
  "$im" src/rose.png -colorspace cmyk -depth 16 in/cmyk16.psd
  "$im" src/indexed.png in/indexed.psd
  "$im" src/rose.png in/rgb.psb
  # ImageMagick writes no bitmap-mode PSD: one made here, raw and PackBits,
  # beside a PBM of the same bits (1 black in both).
  "$im" src/rose.png -monochrome src/bitmap.pbm
  python3 - <<'PY'
import struct
pbm = open("src/bitmap.pbm", "rb").read()
w, h = 70, 46
rows = pbm[len(pbm) - h * ((w + 7) // 8):]
stride = (w + 7) // 8
def psd(compression, data):
    head = b"8BPS" + struct.pack(">H6xHIIHH", 1, 1, h, w, 1, 0)
    return head + struct.pack(">III", 0, 0, 0) + struct.pack(">H", compression) + data
open("in/bitmap_raw.psd", "wb").write(psd(0, rows))
# PackBits: each row a literal of its bytes.
packed = [bytes([stride - 1]) + rows[y * stride:(y + 1) * stride] for y in range(h)]
open("in/bitmap.psd", "wb").write(psd(1, b"".join(struct.pack(">H", len(p)) for p in packed) + b"".join(packed)))
PY
  "$im" src/rose.png -profile "$icc/compatibleWithAdobeRGB1998.icc" in/tagged.psd
  exiftool -q -overwrite_original -XMP-dc:Title=psd-title -IPTC:Keywords=psd-keyword in/tagged.psd
  "$im" src/rose.png -units PixelsPerInch -density 300x150 in/dense.psd
}
must "make the PSD fixtures" make_fixtures

mkdir -p out s7
write_settings s7/zk_rev.dat 1 1 1
# Each channel's largest difference, in levels.
largest() { "$im" "$1" "$2" -compose difference -composite -format '%[fx:maxima*255]' info:; }
for input in in/*.psd in/*.psb; do
  name=$(basename "$input")
  name=${name%.psd}
  fh apply "$plugin" "$input" -o "out/$name.png" --settings-dir s7 --quiet || { bad "$name: filterhost failed"; continue; }
  case $name in
    grey16)  # 16-bit grey made from colour: the nearest levels
      "$im" "$input[0]" -depth 16 -endian LSB rgba:- | python3 "$support/nearest_levels.py" RGB >ref.rgba
      [ "$("$im" "out/$name.png" -depth 8 rgba:- | sha256sum)" = "$(sha256sum <ref.rgba)" ] \
        && ok "$name at the nearest levels, inverted" || bad "$name not at the nearest levels"
      continue ;;
    # ImageMagick 6.9 reads the colours of its own RGBA composite wrongly
    # and refuses its own indexed PSD: against what it wrote them from.
    alpha) "$im" src/alpha.png -channel RGB -negate +channel ref.png ;;
    indexed) "$im" src/indexed.png -negate ref.png ;;
    bitmap*) "$im" src/bitmap.pbm -negate ref.png ;;
    cmyk*) "$im" "$input[0]" -colorspace sRGB -negate ref.png ;;
    *) "$im" "$input[0]" -channel RGB -negate +channel ref.png ;;
  esac
  case $name in
    cmyk)  # ImageMagick's CMYK to sRGB at 8 bits rounds down in places
      d=$(largest "out/$name.png" ref.png)
      awk "BEGIN{exit !($d <= 1)}" && ok "$name within $d level of ImageMagick" || bad "$name: $d levels from ImageMagick" ;;
    *)
      [ "$(pixels "out/$name.png")" = "$(pixels ref.png)" ] && ok "$name agrees with ImageMagick" \
        || bad "$name differs from ImageMagick ($(largest "out/$name.png" ref.png) levels)" ;;
  esac
done

# --- metadata of the image resources
block() { exiftool -b "-$1" "$2" 2>/dev/null | sha256sum | cut -c1-16; }
[ "$(block ICC_Profile out/tagged.png)" = "$(block ICC_Profile in/tagged.psd)" ] && ok "ICC profile kept" || bad "ICC profile lost"
[ "$(exiftool -s3 -XMP-dc:Title out/tagged.png)" = psd-title ] && ok "XMP kept" || bad "XMP: $(exiftool -s3 -XMP-dc:Title out/tagged.png)"
[ "$(exiftool -s3 -IPTC:Keywords out/tagged.png)" = psd-keyword ] && ok "IPTC kept" || bad "IPTC: $(exiftool -s3 -IPTC:Keywords out/tagged.png)"

res=$("$im" out/dense.png -units PixelsPerInch -format '%[fx:round(resolution.x)]x%[fx:round(resolution.y)]' info:)
[ "$res" = 300x150 ] && ok "resolution kept: $res" || bad "resolution $res, not 300x150"

# --- refused
mkdir -p bad
head -c 3000 in/rgb.psd >bad/cut.psd
patch_at() {  # IN OUT OFFSET HEX: a copy with the bytes at OFFSET replaced
  cp "$1" "$2"; printf "$4" | dd of="$2" bs=1 seek="$3" conv=notrunc status=none
}
patch_at in/rgb.psd bad/version.psd 4 '\x00\x03'
patch_at in/rgb.psd bad/float.psd 22 '\x00\x20'
patch_at in/rgb.psd bad/lab.psd 24 '\x00\x09'
patch_at in/rgb.psd bad/claims.psd 14 '\x00\x00\x27\x10\x00\x00\x27\x10'
expect_refusal "cut" "truncated PSD data" bad/cut.psd
expect_refusal "version 3" "corrupt PSD header (version 3)" bad/version.psd
expect_refusal "32-bit" "32-bit PSD is not read" bad/float.psd
expect_refusal "Lab" "PSD of colour mode 9 is not read" bad/lab.psd
expect_refusal "claims more than the file holds" "far more than the" bad/claims.psd

finish "psd"
