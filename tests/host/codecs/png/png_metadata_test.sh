#!/usr/bin/env bash
# filterhost keeps what a PNG, BMP or GIF carries beside its pixels, end to
# end under Wine: fixtures written by ImageMagick and exiftool, outputs read
# back by exiftool (and by ImageMagick where both should agree), each block
# byte for byte. Also: a profile only where it fits the pixels written,
# --strip, --verbose's line, and an iCCP that inflates past the bound.
# Usage: png_metadata_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
icc=/usr/share/color/icc
rgb_profile=$icc/compatibleWithAdobeRGB1998.icc
grey_profile=$icc/Gray.icc
cmyk_profile=$icc/ghostscript/default_cmyk.icc


exif() { exiftool -q -q -overwrite_original "$@"; }
# One block of a file as bytes (exiftool -b), hashed.
block() { exiftool -b "-$1" "$2" | sha256sum | cut -c1-16; }
# Tags of a file as exiftool prints them, one "name: value" a line.
tags() { local f=$1; shift; exiftool -s -s "$@" "$f"; }
# Text long enough for ImageMagick to write it compressed (zTXt).
long_text=$(printf 'long title %.0s' {1..20})

make_fixtures() (
  set -e
  mkdir fx all red
  write_settings all/zk_rev.dat 1 1 1
  write_settings red/zk_rev.dat 1 0 0
  # Every kind of block PNG has: iCCP, eXIf, XMP, tEXt, zTXt, iTXt, pHYs,
  # gAMA and ImageMagick's cHRM.
  # ImageMagick writes the comment's "é" in UTF-8 although tEXt is Latin-1
  # (exiftool, as PNG asks, reads "Ã©"): the bytes must come back the same.
  "$im" rose: -density 300 -units PixelsPerInch -set comment "short comment, café" -set Title "$long_text" fx/full.png
  exif "-ICC_Profile<=$rgb_profile" -EXIF:Artist="Ann Example" -EXIF:Copyright="CC0" -XMP-dc:Title="xmp title" \
       "-PNG:Description=Ünïcode 東京" -PNG:Gamma=2.2 fx/full.png
  # The IPTC record as ImageMagick carries it from a JPEG into a PNG.
  "$im" rose: fx/iptc.jpg
  exif -IPTC:Keywords=alpha -IPTC:City=Bern fx/iptc.jpg
  "$im" fx/iptc.jpg fx/iptc.png
  # IPTC in a PNG's "Raw profile type iptc" in both forms writers use:
  # inside Photoshop's resources (an 8BIM block, as exiftool writes it),
  # and as the bare record (its datasets, 0x1C ...), alone.
  "$im" rose: -strip fx/iptc_8bim.png
  exif -IPTC:Keywords=alpha -IPTC:Keywords=beta -IPTC:City=Bern "-IPTC:Caption-Abstract=a caption" fx/iptc_8bim.png
  python3 - fx/iptc_8bim.png fx/iptc_bare.png <<'PY'
import struct, sys, zlib
def chunks(data):
    at = 8
    while at < len(data):
        n, = struct.unpack('>I', data[at:at + 4])
        yield data[at + 4:at + 8], data[at + 8:at + 8 + n]
        at += 12 + n
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
source = open(sys.argv[1], 'rb').read()
out = source[:8]
for kind, body in chunks(source):
    keyword, _, rest = body.partition(b'\0')
    if kind == b'zTXt' and keyword == b'Raw profile type iptc':
        lines = zlib.decompress(rest[1:]).split(b'\n')
        resources = bytes.fromhex(b''.join(lines[3:]).decode())
        assert resources[:4] == b'8BIM' and resources[4:6] == b'\x04\x04', 'exiftool wrote no 8BIM block'
        size, = struct.unpack('>I', resources[8:12])
        record = resources[12:12 + size]
        text = '\nIPTC profile\n%8d\n' % len(record) + record.hex() + '\n'
        body = keyword + b'\0\0' + zlib.compress(text.encode())
    out += chunk(kind, body)
open(sys.argv[2], 'wb').write(out)
PY
  # A version-5 BMP with an embedded profile (sRGB.icc's 6922 bytes, which
  # ImageMagick pads to 6924), and a resolution.
  "$im" rose: -density 118 -units PixelsPerCentimeter -profile "$icc/sRGB.icc" BMP:fx/v5.bmp
  # Grey pixels with a grey profile, and beside it an sRGB chunk that
  # conflicts with it; grey pixels with an RGB profile; colour pixels with
  # a CMYK profile.
  "$im" granite: -colorspace Gray -depth 8 -strip fx/grey.png
  cp fx/grey.png fx/grey_rgb.png
  exif "-ICC_Profile<=$grey_profile" -PNG:SRGBRendering=Perceptual fx/grey.png
  exif "-ICC_Profile<=$rgb_profile" fx/grey_rgb.png
  "$im" rose: -strip fx/cmyk.png
  exif "-ICC_Profile<=$cmyk_profile" fx/cmyk.png
  # A GIF comment.
  "$im" rose: -set comment "gif comment, café" fx/comment.gif
  # A profile of 20 MB of zeros: a few kilobytes in the file, past the
  # 16 MB that one block may inflate to.
  { cat "$grey_profile"; head -c 20000000 /dev/zero; } > fx/huge.icc
  local n
  n=$(stat -c %s fx/huge.icc)
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n >> 24 & 255)) $((n >> 16 & 255)) $((n >> 8 & 255)) $((n & 255)))" |
    dd of=fx/huge.icc bs=1 conv=notrunc status=none
  cp fx/grey.png fx/bomb.png
  exif "-ICC_Profile<=fx/huge.icc" fx/bomb.png
  [ "$(stat -c %s fx/bomb.png)" -lt 200000 ]
  # The same pixels as full.png with nothing beside them.
  "$im" fx/full.png -strip fx/bare.png
)
must "make the fixtures" make_fixtures

# apply SETTINGS INPUT OUTPUT [OPTION...]: the verbose line on stdout
# (without the carriage return a Windows console program may end it with).
apply() {
  local settings=$1 input=$2 output=$3
  shift 3
  fh apply "$plugin" "$input" -o "$output" --settings-dir "$settings" --quiet --force --verbose "$@" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

# --- PNG to PNG: every block kept byte for byte, and as ImageMagick keeps it.
line=$(apply all fx/full.png full_out.png)
"$im" fx/full.png -negate full_im.png
for b in ICC_Profile EXIF XMP; do
  [ -n "$(exiftool -b "-$b" fx/full.png)" ] || bad "fixture lacks $b"
  [ "$(block $b full_out.png)" = "$(block $b fx/full.png)" ] && ok "PNG -> PNG keeps $b" || bad "PNG -> PNG: $b differs"
done
text_tags=(-PNG:Comment -PNG:Title -PNG:Description -ProfileName -PixelsPerUnitX -PixelsPerUnitY -PixelUnits -Gamma
           -WhitePointX -RedY -BlueX)
[ "$(tags full_out.png "${text_tags[@]}")" = "$(tags fx/full.png "${text_tags[@]}")" ] &&
  ok "PNG -> PNG keeps text, pHYs, gAMA and cHRM" ||
  bad "PNG -> PNG: $(diff <(tags fx/full.png "${text_tags[@]}") <(tags full_out.png "${text_tags[@]}") | tr '\n' ' ')"
agree=(-PNG:Comment -PNG:Title -PixelsPerUnitX -PixelUnits)
[ "$(tags full_out.png "${agree[@]}")" = "$(tags full_im.png "${agree[@]}")" ] &&
  [ "$(block ICC_Profile full_out.png)" = "$(block ICC_Profile full_im.png)" ] &&
  ok "PNG -> PNG agrees with ImageMagick" || bad "PNG -> PNG differs from ImageMagick"
# Text as PNG asks: Latin-1 in tEXt (zTXt when long), anything else in
# iTXt; every chunk before the image data.
chunks=$(exiftool -v1 full_out.png | sed -n 's/^PNG \([a-zA-Z]\{4\}\) .*/\1/p' | tr '\n' ' ')
before=${chunks%%IDAT*}
[[ $before == *tEXt* && $before == *zTXt* && $before == *iTXt* && ${chunks#*IDAT } == "IEND " ]] &&
  ok "tEXt, zTXt and iTXt, all before the image data" || bad "chunks: $chunks"
[ "$(tags full_out.png -PNG:Description)" = "Description: Ünïcode 東京" ] && ok "UTF-8 text survives" ||
  bad "UTF-8 text: $(tags full_out.png -PNG:Description)"
# tEXt holds Latin-1: "é" from a UTF-8 source (a GIF comment here) is one
# byte there.
latin1() { LC_ALL=C grep -qa "$(printf 'caf\xe9')" "$1" && ! LC_ALL=C grep -qa "$(printf 'caf\xc3\xa9')" "$1"; }
case $line in
  "fx/full.png: ICC profile (RGB, $(stat -c %s "$rgb_profile") bytes), EXIF "*", XMP, 1 comment, "*" text items, 300 dpi, "*" -> all written")
    ok "--verbose lists what a PNG carries" ;;
  *) bad "--verbose: $line" ;;
esac

# --- IPTC through PNG, as ImageMagick writes it there.
apply all fx/iptc.png iptc_out.png >/dev/null
[ "$(tags iptc_out.png -IPTC:Keywords -IPTC:City)" = "$(printf 'Keywords: alpha\nCity: Bern')" ] &&
  ok "PNG -> PNG keeps IPTC" || bad "IPTC: $(tags iptc_out.png -IPTC:all)"
line=$(apply all fx/iptc.png iptc_out.bmp)
[[ $line == *"IPTC/Photoshop data "*" dropped (no place in BMP)"* && $line != *Raw* ]] &&
  ok "--verbose names ImageMagick's raw profiles as IPTC" || bad "--verbose: $line"

# --- IPTC in a raw profile, in either form, written once and well formed:
# exiftool reads the record's values wherever the output holds it (PNG and
# TIFF hold it twice, as ImageMagick writes it: on its own and among the
# Photoshop resources; every copy the same) and finds no bad dataset.
iptc_tags=(-IPTC:Keywords -IPTC:City -IPTC:Caption-Abstract)
iptc_wanted=$(printf 'Keywords: alpha, beta\nCity: Bern\nCaption-Abstract: a caption')
for form in 8bim bare; do
  [ "$(tags "fx/iptc_$form.png" "${iptc_tags[@]}")" = "$iptc_wanted" ] || bad "fixture iptc_$form.png: $(tags "fx/iptc_$form.png" -IPTC:all)"
  for suffix in png jpg tif; do
    out=iptc_$form.$suffix
    line=$(apply all "fx/iptc_$form.png" "$out")
    got=$(tags "$out" "${iptc_tags[@]}")
    warnings=$(exiftool -a -s -s -s -Warning "$out" | grep -i iptc)
    copies=$(exiftool -a -s -s -s -IPTC:Keywords "$out" | sort | uniq -c | sed 's/^ *//' | tr '\n' ' ')
    if [ "$got" = "$iptc_wanted" ] && [ -z "$warnings" ] && [[ $copies =~ ^[12]\ alpha,\ beta\ $ ]] &&
       [[ $line == *"-> all written"* ]]; then
      ok "IPTC in a raw profile ($form) -> $suffix: one record, its values intact"
    else
      bad "IPTC ($form) -> $suffix: '$got', warnings '$warnings', copies '$copies' ($line)"
    fi
  done
done
# The PNG written from either form carries the record on into JPEG whole.
for form in 8bim bare; do
  apply all "iptc_$form.png" "iptc_${form}_again.jpg" >/dev/null
  [ "$(tags "iptc_${form}_again.jpg" "${iptc_tags[@]}")" = "$iptc_wanted" ] &&
    [ -z "$(exiftool -s -s -s -Warning "iptc_${form}_again.jpg")" ] && ok "IPTC ($form) -> PNG -> JPEG intact" ||
    bad "IPTC ($form) -> PNG -> JPEG: $(tags "iptc_${form}_again.jpg" -IPTC:all -Warning)"
done

# --- across formats: a table of input, settings, output, and what must hold.
# PNG -> BMP keeps the profile (ImageMagick reads it back) and the density;
# a version-5 BMP's profile and density go to PNG; a GIF's comment too.
cases=(
  "fx/full.png  all  full.bmp     profile=$rgb_profile  PixelsPerMeterX=11811"
  "fx/v5.bmp    all  v5.png       profile=$icc/sRGB.icc PixelsPerUnitX=11800"
  "fx/comment.gif all comment.png Comment=gif_comment,_café"
  "fx/grey.png  all  grey_all.png profile=$grey_profile ColorType=Grayscale SRGBRendering="
  "fx/grey.png  red  grey_red.png profile=none          ColorType=RGB       SRGBRendering=Perceptual"
  "fx/grey_rgb.png all grey_rgb.png profile=$rgb_profile ColorType=RGB"
  "fx/grey_rgb.png all grey_rgb.bmp profile=$rgb_profile"
  "fx/cmyk.png  all  cmyk.png     profile=none"
  "fx/cmyk.png  all  cmyk.bmp     profile=none"
  "fx/bomb.png  all  bomb.png     profile=none          ColorType=Grayscale"
)
for c in "${cases[@]}"; do
  read -r input settings output wanted <<<"$c"
  read -ra checks <<<"$wanted"
  if ! apply "$settings" "$input" "$output" >"$output.line"; then bad "$input -> $output failed"; continue; fi
  for check in "${checks[@]}"; do
    name=${check%%=*} want=${check#*=}
    case $name in
      profile)
        if [ "$want" = none ]; then
          got=$(exiftool -b -ICC_Profile "$output" | wc -c)
          [ "$got" -eq 0 ] && ok "$input -> $output: no profile" || bad "$input -> $output: a profile of $got bytes"
        elif [[ $output == *.bmp ]]; then
          "$im" "$output" "$output.icc" 2>/dev/null
          cmp -s "$output.icc" "$want" && ok "$input -> $output: profile, as ImageMagick reads it" ||
            bad "$input -> $output: ImageMagick reads no such profile"
        else
          exiftool -b -ICC_Profile "$output" | cmp -s - "$want" && ok "$input -> $output: profile kept" ||
            bad "$input -> $output: profile differs"
        fi ;;
      *)
        got=$(exiftool -s -s -s "-$name" "$output")
        [[ ${got// /_} =~ ^($want)$ ]] && ok "$input -> $output: $name $got" || bad "$input -> $output: $name '$got', not $want" ;;
    esac
  done
done
latin1 comment.png && ok "GIF comment in UTF-8 -> tEXt in Latin-1" || bad "GIF comment not in Latin-1"
for c in "grey_red.png grey profile on colour pixels" "cmyk.png CMYK profile on RGB output"; do
  grep -q "ICC profile dropped (${c#* })" "${c%% *}.line" && ok "--verbose: ${c#* }" ||
    bad "--verbose: $(cat "${c%% *}.line")"
done
grep -q 'EXIF, XMP, comments, text, .* dropped (no place in BMP)' full.bmp.line &&
  ! grep -q 'ICC profile dropped' full.bmp.line && ok "--verbose lists what BMP leaves out" ||
  bad "--verbose: $(cat full.bmp.line)"
[ "$(exiftool -s -s -s -ImageWidth -ImageHeight bomb.png | tr '\n' ' ')" = "$(exiftool -s -s -s -ImageWidth -ImageHeight fx/grey.png | tr '\n' ' ')" ] &&
  ok "an iCCP past the bound is left out, the image read" || bad "bomb: $(cat bomb.png.line)"
# ... and says so, in one warning line.
fh apply "$plugin" fx/bomb.png -o bomb_again.png --settings-dir all --quiet --force 2> bomb.err >/dev/null
[ "$(grep -c . bomb.err)" = 1 ] && grep -q "warning: fx/bomb.png: a PNG metadata block left out" bomb.err &&
  ok "the block left out is warned of in one line" || bad "bomb warning: $(cat bomb.err)"

# --- --strip: the bytes of the same pixels without any metadata.
apply all fx/bare.png bare_out.png >/dev/null
apply all fx/bare.png bare_out.bmp >/dev/null
line=$(apply all fx/full.png strip_out.png --strip)
apply all fx/full.png strip_out.bmp --strip >/dev/null
cmp -s strip_out.png bare_out.png && ok "--strip writes no PNG metadata" || bad "--strip PNG: $(exiftool -v1 strip_out.png | grep '^PNG' | tr '\n' ' ')"
cmp -s strip_out.bmp bare_out.bmp && ok "--strip writes no BMP metadata" || bad "--strip BMP differs"
[[ $line == *" -> none written (--strip)" ]] && ok "--verbose with --strip" || bad "--verbose --strip: $line"
# Without metadata the output is IHDR, IDAT and IEND alone.
[ "$(exiftool -v1 bare_out.png | sed -n 's/^PNG \([a-zA-Z]\{4\}\) .*/\1/p' | sort -u | tr '\n' ' ')" = "IDAT IEND IHDR " ] &&
  ok "no metadata in, none out" || bad "bare output: $(exiftool -v1 bare_out.png | grep '^PNG' | tr '\n' ' ')"

finish "png_metadata"
