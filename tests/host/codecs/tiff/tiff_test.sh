#!/usr/bin/env bash
# TIFF in filterhost, end to end under Wine: each kind of TIFF that is read,
# made by ImageMagick, tiffcp or python3, inverted (red and green) against
# ImageMagick's own inversion; every page of a multi-page file, each its own
# size, profile and resolution; TIFF output read back by ImageMagick as the
# same pixels as PNG output, in the input's compression, with its metadata;
# and the kinds that are not read, truncated files, looping page chains and
# vast claims refused in one line with no output.
# Usage: tiff_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
# The largest difference of any sample, in 16-bit levels.
difference() { /usr/bin/compare -metric PAE "$1" "$2" null: 2>&1 | cut -d' ' -f1 | cut -d. -f1; }

make_alpha() { "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite alpha.png; }
must "make the image with alpha" make_alpha

# A field of a file's first directory, as python3 reads it: the tag's
# values (or the bytes of an UNDEFINED or BYTE one) as hex.
tag_value() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read(); tag = int(sys.argv[2])
e = '<' if data[:2] == b'II' else '>'
ifd = struct.unpack(e + 'I', data[4:8])[0]
sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1}
for i in range(struct.unpack(e + 'H', data[ifd:ifd + 2])[0]):
    t, kind, count, value = struct.unpack(e + 'HHI4s', data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
    if t != tag: continue
    size = sizes.get(kind, 1) * count
    raw = value[:size] if size <= 4 else data[struct.unpack(e + 'I', value)[0]:][:size]
    if kind == 3: print(' '.join(str(v) for v in struct.unpack(e + str(count) + 'H', raw)))
    elif kind == 4: print(' '.join(str(v) for v in struct.unpack(e + str(count) + 'I', raw)))
    else: print(raw.hex())
PY
}
# A little-endian file's Compression entry set to another code (hex, as
# little-endian bytes): an IFD entry is tag, type, count, value, and the
# Compression one reads 0103 0003 00000001 CODE.
patch_compression() {
  local file=$1 code=$2 entry
  entry=$(LC_ALL=C grep -obUaP '\x03\x01\x03\x00\x01\x00\x00\x00' "$file" | head -1 | cut -d: -f1)
  [ -n "$entry" ] && printf "$code" | dd of="$file" bs=1 seek=$((entry + 8)) conv=notrunc status=none
}

# Each line: the fixture's name, how far its inversion may be from
# ImageMagick's (in 16-bit levels; 0 is pixel for pixel), and how it is
# made: ImageMagick's arguments, or "tiffcp ARGS FIXTURE" from a fixture
# made before it, or "patch CODE FIXTURE" for a fixture with its
# Compression changed. Fixtures resized at 16 bits have levels between
# the 8-bit ones, where narrowing shows. The reference is narrowed to 8
# bits (-depth 8) before it is inverted, as filterhost narrows before the
# plug-in inverts.
# CMYK through a profile goes through Little CMS in both, with settings
# that differ by up to three levels.
icc=/usr/share/color/icc
# Each: name, the largest difference from ImageMagick allowed (0: none from
# the nearest levels of its 16-bit decoding), how it is made. Associated
# colour divided by alpha meets exact halves (22 / 132 * 255 = 42.5): they
# round up here, and down in ImageMagick.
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
  "rgba16.tif        0   alpha.png -depth 16 -define tiff:alpha=unassociated"
  "rgb16_levels.tif  0   wizard: -resize 30% -depth 16 -compress Zip"
  "rgb16_planar.tif  0   wizard: -resize 30% -depth 16 -interlace Plane"
  "rgba16_levels.tif 0   alpha.png -resize 150% -depth 16 -define tiff:alpha=unassociated"
  "rgba16_planar.tif 0   alpha.png -resize 150% -depth 16 -interlace Plane"
  "grey8.tif         0   wizard: -resize 30% -colorspace Gray -compress LZW"
  "min_is_white.tif  0   wizard: -resize 30% -colorspace Gray -define tiff:photometric=min-is-white"
  "grey16.tif        0   rose: -colorspace Gray -depth 16"
  "grey16_white.tif  0   rose: -colorspace Gray -depth 16 -define tiff:photometric=min-is-white"
  "grey_alpha16.tif  0   alpha.png -colorspace Gray -depth 16"
  "grey4.tif         0   rose: -colorspace Gray -depth 4"
  "grey2.tif         0   rose: -colorspace Gray -depth 2"
  "grey_alpha.tif    0   alpha.png -colorspace Gray"
  "mono.tif          0   rose: -monochrome"
  "mono_zip.tif      0   wizard: -resize 30% -monochrome -compress Zip"
  "bilevel.tif       0   wizard: -resize 30% -monochrome -depth 1"
  "fax3.tif          0   tiffcp -c g3 bilevel.tif"
  "fax3_2d.tif       0   tiffcp -c g3:2d bilevel.tif"
  "fax4.tif          0   tiffcp -c g4 bilevel.tif"
  "fax4_tiles.tif    0   tiffcp -t -w 32 -l 32 -c g4 bilevel.tif"
  "rgb12.tif         0   wizard: -resize 30% -depth 12"
  "grey12.tif        0   wizard: -resize 30% -colorspace Gray -depth 12 -compress LZW"
  "float32.tif       0   wizard: -resize 30% -define quantum:format=floating-point -depth 32"
  "palette.tif       0   wizard: -resize 30% -colors 200 -type Palette"
  "palette4.tif      0   rose: -colors 16 -type Palette -depth 4"
  "palette2.tif      0   rose: -colors 4 -type Palette -depth 2"
  "cmyk.tif          0   wizard: -resize 30% -colorspace CMYK"
  "cmyk_planar.tif   0   wizard: -resize 30% -colorspace CMYK -interlace Plane -compress LZW"
  "cmyk_profile.tif  771 wizard: -resize 30% -profile $icc/sRGB.icc -profile $icc/ghostscript/default_cmyk.icc"
  "cmyk16.tif        0   wizard: -resize 30% -colorspace CMYK -depth 16"
  "cmyk16_profile.tif 771 wizard: -resize 30% -profile $icc/sRGB.icc -profile $icc/ghostscript/default_cmyk.icc -depth 16"
  "lab.tif           771 rose: -colorspace Lab"
  "lab16.tif         514 wizard: -resize 30% -colorspace Lab -depth 16"
  "unassociated.tif  0   alpha.png -define tiff:alpha=unassociated"
  "associated.tif    257 alpha.png -define tiff:alpha=associated"
  "planar.tif        0   rose: -interlace Plane -compress LZW"
  "two_pages.tif     0   rose: wizard: -compress LZW"
  "cp_lzw2.tif       0   tiffcp -c lzw:2 none.tif"
  "cp_zip.tif        0   tiffcp -c zip rgb16.tif"
  "cp_packbits.tif   0   tiffcp -c packbits grey8.tif"
  "cp_jpeg.tif       0   tiffcp -c jpeg:90 -r 16 none.tif"
  "cp_tiles_edge.tif 0   tiffcp -t -w 16 -l 16 -c lzw:2 none.tif"
  "cp_tiles_grey.tif 0   tiffcp -t -w 32 -l 16 -c zip grey4.tif"
  "cp_tiles_grey16.tif 0 tiffcp -t -w 16 -l 16 -c zip:2 grey_alpha16.tif"
  "cp_big.tif        0   tiffcp -B -c zip:2 rgba16.tif"
  "cp_little.tif     0   tiffcp -L big_endian16.tif"
  "old_deflate.tif   0   patch \xb2\x80 cp_zip.tif"
)
mkdir -p in out
make_fixture() {
  local name=$1; shift
  case $1 in
    tiffcp) tiffcp "${@:2:$#-2}" "in/${!#}" "in/$name" ;;
    patch) cp "in/$3" "in/$name" && patch_compression "in/$name" "$2" ;;
    *) "$im" "$@" "in/$name" ;;
  esac
}
for entry in "${variants[@]}"; do
  read -ra made <<<"$entry"
  make_fixture "${made[0]}" "${made[@]:2}" || bad "could not make ${made[0]}"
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
  # ImageMagick inverts CMYK and L*a*b* before converting them; filterhost
  # gets colour, through the file's profile when it has one. The colour is
  # kept at 16 bits, which the reference then narrows to the nearest level.
  case $name in
    cmyk*profile*) "$im" "$source" -profile $icc/sRGB.icc -depth 16 to_srgb.png; source=to_srgb.png ;;
    cmyk*|lab*) "$im" "$source" -colorspace sRGB -depth 16 to_srgb.png; source=to_srgb.png ;;
  esac
  if [ ! -f "$out" ]; then bad "$name: no output"; continue; fi
  if [ "$tolerance" = 0 ]; then
    # ImageMagick's decoding at 16 bits, each sample at its nearest level.
    exact=$("$im" "$source[0]" -depth 16 -endian LSB rgba:- | python3 "$support/nearest_levels.py" RG | sha256sum | cut -c1-16)
    if [ "$(pixels "$out")" = "$exact" ]; then ok "$name is the nearest level of ImageMagick's decoding, R and G inverted"
    else bad "$name differs from the nearest levels of ImageMagick's decoding, R and G inverted"; fi
  else
    "$im" "$source[0]" -depth 8 -channel RG -negate ref.png
    pae=$(difference "$out" ref.png)
    if [ -n "$pae" ] && [ "$pae" -le "$tolerance" ]; then ok "$name within $tolerance of ImageMagick"
    else bad "$name differs from ImageMagick by $pae of 65535"; fi
  fi
done

# The kinds ImageMagick does not write (or reads otherwise than the rule),
# from python3, each against the pixels computed there from its samples,
# red and green inverted.
python3 "$(dirname "$0")/tiff_kinds.py" kinds
for input in kinds/*.tif; do
  name=$(basename "$input" .tif)
  fh apply "$plugin" "$input" -o "out/kind_$name.png" --settings-dir s6 --quiet
  if [ ! -f "out/kind_$name.png" ]; then bad "$name: not read"; continue; fi
  wanted=$(python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read())
for i in range(0, len(d), 4): d[i], d[i + 1] = 255 - d[i], 255 - d[i + 1]
sys.stdout.buffer.write(d)' "kinds/$name.rgba" | sha256sum | cut -c1-16)
  [ "$(pixels "out/kind_$name.png")" = "$wanted" ] && ok "$name is the pixels computed from its samples" ||
    bad "$name differs from the pixels computed from its samples"
done

# YCbCr without JPEG, its chroma halved both ways and the last column of
# blocks half outside the image, from python3: ImageMagick 6.9.11 reads
# such samples as if none were subsampled, so libtiff's own tiff2rgba is
# the reference.
python3 - in/ycbcr.tif <<'PY'
import struct, sys
w, h = 10, 6
data = bytearray()
for by in range(0, h, 2):
    for bx in range(0, w, 2):
        data += bytes(((bx + x) * 20 + (by + y) * 7) & 255 for y in range(2) for x in range(2))
        data += bytes([(bx * 23 + 40) & 255, (by * 31 + 90) & 255])
entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 3, 'bits'), (259, 3, 1, 1), (262, 3, 1, 6), (273, 4, 1, 'strip'),
           (277, 3, 1, 3), (278, 3, 1, h), (279, 4, 1, len(data)), (284, 3, 1, 1), (530, 3, 2, (2, 2))]
bits = 8 + 2 + 12 * len(entries) + 4
places = {'bits': bits, 'strip': bits + 6}
out = bytearray(b'II*\0' + struct.pack('<IH', 8, len(entries)))
for tag, kind, count, value in entries:
    if isinstance(value, tuple): out += struct.pack('<HHIHH', tag, kind, count, *value)
    elif isinstance(value, str): out += struct.pack('<HHII', tag, kind, count, places[value])
    elif kind == 3: out += struct.pack('<HHIHH', tag, kind, count, value, 0)
    else: out += struct.pack('<HHII', tag, kind, count, value)
open(sys.argv[1], 'wb').write(out + struct.pack('<IHHH', 0, 8, 8, 8) + data)
PY
tiff2rgba -n in/ycbcr.tif ycbcr_rgb.tif && "$im" ycbcr_rgb.tif -channel RG -negate ref.png
fh apply "$plugin" in/ycbcr.tif -o out/ycbcr.png --settings-dir s6 --quiet
[ -f out/ycbcr.png ] && [ "$(pixels out/ycbcr.png)" = "$(pixels ref.png)" ] && ok "subsampled YCbCr agrees with tiff2rgba" ||
  bad "subsampled YCbCr differs from tiff2rgba"

# TIFF output: what ImageMagick reads back is what PNG output holds, alpha
# included, written as unassociated alpha.
for input in in/lzw_predictor.tif in/unassociated.tif in/grey16.tif in/cmyk.tif in/fax4.tif; do
  base=$(basename "$input" .tif)
  fh apply "$plugin" "$input" -o "out/$base.out.tif" --settings-dir s7 --quiet &&
    fh apply "$plugin" "$input" -o "out/$base.out.png" --settings-dir s7 --quiet
  if [ -f "out/$base.out.tif" ] && [ "$(pixels "out/$base.out.tif")" = "$(pixels "out/$base.out.png")" ]; then
    ok "$base as TIFF output equals PNG output"
  else bad "$base as TIFF output differs from PNG output"; fi
done
described=$(/usr/bin/identify -format '%[tiff:alpha] %[tiff:endian]' out/unassociated.out.tif 2>/dev/null)
[ "$described" = "unassociated lsb" ] && ok "TIFF output: $described" || bad "TIFF output is '$described'"

# The compression kept: each input's own where TIFF's none, LZW, Deflate
# (the old code written as Adobe's), PackBits or JPEG, with its predictor;
# LZW with the predictor for any other input.
compression_of() {
  local code predictor
  code=$(tag_value "$1" 259); predictor=$(tag_value "$1" 317)
  [ "$code" = 32946 ] && code=8
  echo "${code:-none} predictor ${predictor:-1}"
}
"$im" rose: in/rose.png
for input in in/none.tif in/lzw_predictor.tif in/zip.tif in/zip_predictor.tif in/packbits.tif in/jpeg_ycbcr.tif \
             in/cp_tiles_edge.tif in/old_deflate.tif in/fax3.tif in/fax4.tif in/rose.png; do
  output=out/kept_$(basename "$input").tif
  fh apply "$plugin" "$input" -o "$output" --settings-dir s7 --quiet
  case $input in *.png) wanted="5 predictor 2" ;; *) wanted=$(compression_of "$input") ;; esac
  got=$(compression_of "$output")
  [ "$got" = "$wanted" ] && ok "$(basename "$input") written with compression $got" ||
    bad "$(basename "$input") written with compression '$got', not '$wanted'"
done
# A fax page the filter left bilevel (every channel inverted) stays fax,
# as above; one it made colour (red and green inverted) is LZW.
# LZW in place of fax is said in one line; a page that stays fax needs none.
note_of() { grep -c 'fax page written as LZW' "$1"; }
fh apply "$plugin" in/fax4.tif -o out/fax4_colour.tif --settings-dir s6 2>fax_colour.txt >/dev/null
got=$(compression_of out/fax4_colour.tif)
[ "$got" = "5 predictor 2" ] && ok "fax made colour written with compression $got" ||
  bad "fax made colour written with compression '$got'"
grep -q 'out/fax4_colour.tif: fax page written as LZW: the filter made it grey or colour' fax_colour.txt &&
  ok "fax made colour: the LZW said" || bad "fax made colour: no line says LZW: $(cat fax_colour.txt)"
fh apply "$plugin" in/fax4.tif -o out/fax4_bilevel.tif --settings-dir s7 2>fax_bilevel.txt >/dev/null
[ "$(note_of fax_bilevel.txt)" = 0 ] && ok "fax left bilevel: nothing said" || bad "fax left bilevel: $(cat fax_bilevel.txt)"
[ "$(tag_value out/kept_fax4.tif.tif 258)" = 1 ] && ok "bilevel fax written a bit a pixel" ||
  bad "bilevel fax written with $(tag_value out/kept_fax4.tif.tif 258) bits"

# JPEG at the input's quality: the quantisation tables estimated again are
# the ones ImageMagick wrote at 85; --quality 40 gives a smaller file.
quant_tables() { tag_value "$1" 347 | grep -oE 'ffdb0043[0-9a-f]{130}' | head -1; }
fh apply "$plugin" in/jpeg_ycbcr.tif -o out/q85.tif --settings-dir s7 --quiet
fh apply "$plugin" in/jpeg_ycbcr.tif -o out/q85.png --settings-dir s7 --quiet
fh apply "$plugin" in/jpeg_ycbcr.tif -o out/q40.tif --settings-dir s7 --quiet --quality 40
[ -n "$(quant_tables in/jpeg_ycbcr.tif)" ] && [ "$(quant_tables out/q85.tif)" = "$(quant_tables in/jpeg_ycbcr.tif)" ] &&
  ok "JPEG-in-TIFF rewritten with the input's tables" || bad "JPEG-in-TIFF tables changed"
[ "$(stat -c %s out/q40.tif)" -lt "$(stat -c %s out/q85.tif)" ] && [ "$(tag_value out/q40.tif 259)" = 7 ] &&
  ok "--quality 40 writes smaller JPEG-in-TIFF" || bad "--quality 40 not applied to JPEG-in-TIFF"
# As far from PNG output as ImageMagick's own JPEG of it at 85 is.
rmse() { /usr/bin/compare -metric RMSE "$1" "$2" null: 2>&1 | cut -d' ' -f1 | cut -d. -f1; }
"$im" out/q85.png -quality 85 -sampling-factor 2x2 own85.jpg
ours=$(rmse out/q85.tif out/q85.png) theirs=$(rmse own85.jpg out/q85.png)
[ -n "$ours" ] && [ "$ours" -le $((theirs * 11 / 10)) ] && ok "JPEG-in-TIFF output as close as ImageMagick's ($ours, $theirs)" ||
  bad "JPEG-in-TIFF output is $ours from PNG output, ImageMagick's JPEG $theirs"

# Every page, each its own size, profile and resolution, in order; each
# page's compression kept (tiffcp joins files as they are).
"$im" \( rose: -density 300 -units PixelsPerInch -profile $icc/compatibleWithAdobeRGB1998.icc \) \
  \( wizard: -resize 20% -density 50 -units PixelsPerCentimeter -profile $icc/sRGB.icc \) \
  \( logo: -resize 10% -colorspace Gray \) -compress LZW in/pages.tif
tiffcp in/none.tif in/cp_zip.tif in/packbits.tif in/grey_alpha.tif in/mixed.tif
for base in pages mixed; do
  fh apply "$plugin" in/$base.tif -o out/$base.tif --settings-dir s6 --quiet || bad "$base: filterhost failed"
  count=$(/usr/bin/identify in/$base.tif | wc -l)
  [ "$(/usr/bin/identify out/$base.tif 2>/dev/null | wc -l)" = "$count" ] && ok "$base: $count pages written" ||
    bad "$base: $(/usr/bin/identify out/$base.tif 2>/dev/null | wc -l) pages written, not $count"
  for ((page = 0; page < count; page++)); do
    "$im" "in/$base.tif[$page]" -depth 8 -channel RG -negate ref.png
    described="$(/usr/bin/identify -format '%wx%h %x %y %U %C' "out/$base.tif[$page]") $("$im" "out/$base.tif[$page]" icc:- 2>/dev/null | sha256sum | cut -c1-8)"
    expected="$(/usr/bin/identify -format '%wx%h %x %y %U %C' "in/$base.tif[$page]") $("$im" "in/$base.tif[$page]" icc:- 2>/dev/null | sha256sum | cut -c1-8)"
    [ "$described" = "$expected" ] && ok "$base page $page: $described" || bad "$base page $page: '$described', not '$expected'"
    pae=$(difference "out/$base.tif[$page]" ref.png)
    limit=0; [ "$(/usr/bin/identify -format %C "in/$base.tif[$page]")" = JPEG ] && limit=3000
    [ -n "$pae" ] && [ "$pae" -le $limit ] && ok "$base page $page agrees with ImageMagick" ||
      bad "$base page $page differs from ImageMagick by $pae"
  done
done

# Metadata, from TIFF to TIFF, PNG and JPEG: profile, XMP, IPTC, the text
# tags and the resolution.
"$im" rose: -density 300 -units PixelsPerInch -profile $icc/compatibleWithAdobeRGB1998.icc \
  -set comment "A rose, described" -compress LZW in/meta.tif
exiftool -q -overwrite_original -XMP-dc:Title="XMP title" -IPTC:Keywords="iptc word" -Artist="Ann Artist" \
  -Software="Soft 1.0" -ModifyDate="2024:01:02 03:04:05" in/meta.tif || bad "exiftool could not tag meta.tif"
for format in tif png jpg; do
  fh apply "$plugin" in/meta.tif -o out/meta.$format --settings-dir s7 --quiet || bad "meta.$format: filterhost failed"
done
fields() { exiftool -s3 -f "$@" 2>/dev/null | tr '\n' '|'; }
profile() { exiftool -b -ICC_Profile "$1" 2>/dev/null | sha256sum | cut -c1-8; }
wanted="XMP title|iptc word|A rose, described|Ann Artist|Soft 1.0|2024:01:02 03:04:05|300|300|inches|"
got=$(fields -XMP-dc:Title -IPTC:Keywords -ImageDescription -Artist -Software -ModifyDate -XResolution -YResolution -ResolutionUnit out/meta.tif)
[ "$got" = "$wanted" ] && ok "TIFF to TIFF keeps $got" || bad "TIFF to TIFF: '$got', not '$wanted'"
[ "$(profile out/meta.tif)" = "$(profile in/meta.tif)" ] && ok "TIFF to TIFF keeps the profile" || bad "TIFF to TIFF lost the profile"
for format in png jpg; do
  [ "$(profile out/meta.$format)" = "$(profile in/meta.tif)" ] && ok "TIFF to $format keeps the profile" ||
    bad "TIFF to $format lost the profile"
  # 300 an inch, or 118 a centimetre (PNG's per metre, as ImageMagick shows it).
  got=$(/usr/bin/identify -format '%x %y|%c' out/meta.$format | awk -F'|' '{split($1, r, " "); printf "%.0f %.0f %s", r[1], r[2], $2}')
  [ "$got" = "300 300 A rose, described" ] || [ "$got" = "118 118 A rose, described" ] &&
    ok "TIFF to $format keeps resolution and comment" || bad "TIFF to $format: '$got'"
  [ "$(fields -XMP-dc:Title out/meta.$format)" = "XMP title|" ] && ok "TIFF to $format keeps XMP" || bad "TIFF to $format lost XMP"
done
[ "$(fields -IPTC:Keywords out/meta.jpg)" = "iptc word|" ] && ok "TIFF to JPEG keeps IPTC" || bad "TIFF to JPEG lost IPTC"
# EXIF, as an EXIF directory (with its Interoperability directory) and a
# GPS directory of the page: from TIFF to TIFF and JPEG, and from a
# big-endian JPEG block to TIFF.
"$im" rose: -compress LZW in/exif.tif
"$im" rose: -quality 90 in/exif.jpg
for file in in/exif.tif in/exif.jpg; do
  exiftool -q -overwrite_original -DateTimeOriginal="2021:01:02 03:04:05" -ExposureTime=0.02 -ISO=400 -InteropIndex=R98 \
    -GPSLongitude=2.25 -GPSLongitudeRef=E "$file" || bad "exiftool could not tag $file"
done
fh apply "$plugin" in/exif.tif -o out/exif.tif --settings-dir s7 --quiet
fh apply "$plugin" in/exif.tif -o out/exif.jpg --settings-dir s7 --quiet
fh apply "$plugin" in/exif.jpg -o out/exif_from_jpeg.tif --settings-dir s7 --quiet
wanted="2021:01:02 03:04:05|1/50|400|R98 - DCF basic file (sRGB)|2 deg 15' 0.00\"|"
for output in out/exif.tif out/exif.jpg out/exif_from_jpeg.tif; do
  got=$(fields -ExifIFD:DateTimeOriginal -ExifIFD:ExposureTime -ExifIFD:ISO -InteropIFD:InteropIndex -GPS:GPSLongitude "$output")
  [ "$got" = "$wanted" ] && ok "EXIF kept in $output" || bad "EXIF in $output: '$got', not '$wanted'"
done
warnings=$(exiftool -q -s3 -Warning out/exif.tif out/exif_from_jpeg.tif)
[ -z "$warnings" ] && ok "EXIF written without exiftool warnings" || bad "exiftool warns: $warnings"

# Back from JPEG to TIFF: the same blocks.
fh apply "$plugin" out/meta.jpg -o out/meta_back.tif --settings-dir s7 --quiet
got=$(fields -XMP-dc:Title -IPTC:Keywords -ImageDescription out/meta_back.tif)
[ "$got" = "XMP title|iptc word|A rose, described|" ] && [ "$(profile out/meta_back.tif)" = "$(profile in/meta.tif)" ] &&
  ok "JPEG to TIFF keeps $got and the profile" || bad "JPEG to TIFF: '$got'"

# --- refused: one line, non-zero status, no output
refusal_settings=s7

mkdir -p bad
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

tiffcp in/none.tif kinds/refused/signed64.tif bad/second_page_signed64.tif
cp in/none.tif bad/ojpeg.tif && patch_compression bad/ojpeg.tif '\x06\x00'
# A page chain that loops: the second page's next-directory offset pointed
# back at the first.
cp in/two_pages.tif bad/loop.tif
python3 - bad/loop.tif <<'PY'
import struct, sys
path = sys.argv[1]; data = bytearray(open(path, 'rb').read())
first = struct.unpack('<I', data[4:8])[0]
count = struct.unpack('<H', data[first:first + 2])[0]
second = struct.unpack('<I', data[first + 2 + 12 * count:first + 6 + 12 * count])[0]
count = struct.unpack('<H', data[second:second + 2])[0]
data[second + 2 + 12 * count:second + 6 + 12 * count] = struct.pack('<I', first)
open(path, 'wb').write(data)
PY
# Four pages of 9000 x 9000, each within the limit, together over it: an
# uncompressed 1-bit page from python3, LZW-compressed and joined by tiffcp.
python3 - bad/flat.tif <<'PY'
import struct, sys
w = h = 9000; data = bytes((w + 7) // 8 * h)
entries = [(256, 4, w), (257, 4, h), (258, 3, 1), (259, 3, 1), (262, 3, 1), (273, 4, 0), (277, 3, 1),
           (278, 4, h), (279, 4, len(data))]
strip = 8 + 2 + 12 * len(entries) + 4
out = b'II*\0' + struct.pack('<IH', 8, len(entries))
for tag, kind, value in entries:
    value = strip if tag == 273 else value
    out += struct.pack('<HHI', tag, kind, 1) + struct.pack('<HH' if kind == 3 else '<I', *((value, 0) if kind == 3 else (value,)))
open(sys.argv[1], 'wb').write(out + struct.pack('<I', 0) + data)
PY
tiffcp -c lzw bad/flat.tif bad/flat_lzw.tif && rm bad/flat.tif
tiffcp bad/flat_lzw.tif bad/flat_lzw.tif bad/flat_lzw.tif bad/flat_lzw.tif bad/pages_too_large.tif

expect_refusal "64-bit integers" "64-bit signed-integer TIFF is not read" kinds/refused/signed64.tif
expect_refusal "complex samples" "complex-valued TIFF is not read" kinds/refused/complex.tif
expect_refusal "12-bit L*a*b*" "12-bit LAB TIFF is not read" kinds/refused/lab12.tif
expect_refusal "JPEG-2000" "JPEG-2000 in TIFF is not read" bad/jpeg2000.tif
expect_refusal "truncated strips" "truncated TIFF data" bad/cut.tif
expect_refusal "truncated header" "truncated TIFF data" bad/cut_header.tif
expect_refusal "old-style JPEG" "TIFF with Old-style JPEG compression is not read" bad/ojpeg.tif
expect_refusal "second page not read" "page 2: 64-bit signed-integer TIFF is not read" bad/second_page_signed64.tif
expect_refusal "page chain that loops" "corrupt TIFF page 3" bad/loop.tif
expect_refusal "pages together too large" "pixels in all are too many" bad/pages_too_large.tif
expect_refusal "vast image" "is too large" bad/vast.tif
expect_refusal "claims more than its strips hold" "far more than the" bad/claims.tif

finish "tiff"
