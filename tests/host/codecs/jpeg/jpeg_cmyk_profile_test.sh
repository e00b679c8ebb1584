#!/usr/bin/env bash
# filterhost decoding CMYK JPEGs under Wine, the filter choosing no channel
# so that the PNG written is the decoding alone: one that embeds a CMYK
# profile comes out as libvips converts it to sRGB through that profile
# (relative colorimetric), streamed or whole, with the profile dropped;
# one without a usable CMYK profile comes out as the plain formula gives
# it, pixel for pixel.
# Usage: jpeg_cmyk_profile_test.sh RUNNER... -- BIN_DIR
set -uo pipefail
# Every image whose format streams streams here, however small: the test
# is about the rows that stream (filterhost leaves small ones whole).
export FILTERHOST_STREAM_ABOVE_PIXELS=0

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
icc=/usr/share/color/icc
cmyk_profile=$icc/ghostscript/default_cmyk.icc

mkdir s && write_settings s/zk_rev.dat 0 0 0

# Apply with the settings in s/.
apply_s() { fh apply "$plugin" "$@" --settings-dir s --quiet --force; }
pixels() { "$im" "$1" -depth 8 rgb:- | sha256sum | cut -c1-16; }
# The largest difference of any sample, in 8-bit levels.
levels_apart() { /usr/bin/compare -metric PAE "$1" "$2" null: 2>&1 | awk '{ printf "%d", $1 / 257 + 0.5 }'; }
with_profile() { cp "$1" "$3" && exiftool -q -overwrite_original "-ICC_Profile<=$2" "$3"; }

# A profile whose perceptual table is darker than its relative colorimetric
# one (Ghostscript's CMYK profile has one table for every intent), so that
# converting with the wrong intent shows.
intents_profile() {
  python3 - "$cmyk_profile" intents.icc <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
count = struct.unpack_from('>I', data, 128)[0]
tags = {bytes(data[132 + 12 * i:136 + 12 * i]): 132 + 12 * i for i in range(count)}
offset, size = struct.unpack_from('>II', data, tags[b'A2B1'] + 4)
table = bytearray(data[offset:offset + size])
outputs, entries = table[9], struct.unpack_from('>H', table, 50)[0]
curves = len(table) - outputs * entries * 2
for i in range(entries):  # L* only, to 70 % of itself
    value = struct.unpack_from('>H', table, curves + 2 * i)[0]
    struct.pack_into('>H', table, curves + 2 * i, value * 7 // 10)
data += bytes(-len(data) % 4)
struct.pack_into('>II', data, tags[b'A2B0'] + 4, len(data), len(table))
data += table
struct.pack_into('>I', data, 0, len(data))
open(sys.argv[2], 'wb').write(data)
PY
}

# The same CMYK picture (ImageMagick writes it as Adobe-inverted YCCK)
# with the profiles under test; progressive files take the whole-image
# decoder, the others stream.
make_fixtures() (
  set -e
  "$im" wizard: -resize 50% -colorspace CMYK -quality 90 plain.jpg
  "$im" wizard: -resize 50% -colorspace CMYK -quality 90 -interlace Plane plain_progressive.jpg
  with_profile plain.jpg "$cmyk_profile" profiled.jpg
  with_profile plain_progressive.jpg "$cmyk_profile" profiled_progressive.jpg
  intents_profile
  with_profile plain.jpg intents.icc intents.jpg
  with_profile plain.jpg "$icc/sRGB.icc" rgb_profile.jpg
  # sRGB's profile with CMYK in its header: Little CMS opens it, and finds
  # no table to read CMYK with.
  cp "$icc/sRGB.icc" says_cmyk.icc && printf CMYK | dd of=says_cmyk.icc bs=1 seek=16 conv=notrunc status=none
  with_profile plain.jpg says_cmyk.icc says_cmyk.jpg
  # The CMYK profile with each of its nine tags placed past its end.
  cp "$cmyk_profile" broken.icc
  for i in $(seq 0 8); do
    printf '\x7f\xff\xff\xff' | dd of=broken.icc bs=1 seek=$((136 + 12 * i)) conv=notrunc status=none
  done
  with_profile plain.jpg broken.icc broken.jpg
  for f in profiled intents rgb_profile says_cmyk broken; do [ "$(exiftool -s3 -ICC_Profile "$f.jpg" | wc -c)" -gt 0 ]; done
)
must "make the fixture images" make_fixtures

# --- through the profile: libvips's relative colorimetric conversion
vips_srgb() { vips icc_transform "$1" "$2" sRGB --embedded --intent "${3:-relative}"; }
most_levels=2   # measured: 1 level at most; libvips's sRGB profile is not Little CMS's built-in one
for input in profiled.jpg profiled_progressive.jpg intents.jpg; do
  out=${input%.jpg}.png
  if ! apply_s "$input" -o "$out"; then bad "$input: filterhost failed"; continue; fi
  vips_srgb "$input" "vips_$out"
  apart=$(levels_apart "$out" "vips_$out")
  [ -n "$apart" ] && [ "$apart" -le $most_levels ] && ok "$input: within $apart levels of libvips's conversion" ||
    bad "$input: ${apart:-?} levels from libvips's conversion"
  [ "$(exiftool -s3 -ICC_Profile "$out" | wc -c)" -eq 0 ] && ok "$input: the CMYK profile dropped" ||
    bad "$input: a profile written over sRGB pixels"
done
# ImageMagick (Little CMS too, with its own sRGB profile) as a second peer.
"$im" profiled.jpg -intent relative -profile "$icc/sRGB.icc" -depth 8 im_profiled.png
apart=$(levels_apart profiled.png im_profiled.png)
[ -n "$apart" ] && [ "$apart" -le 8 ] && ok "profiled.jpg: within $apart levels of ImageMagick's -profile sRGB" ||
  bad "profiled.jpg: ${apart:-?} levels from ImageMagick's -profile sRGB"
# The fixture shows the intent: libvips's perceptual result is far off.
vips_srgb intents.jpg vips_perceptual.png perceptual
apart=$(levels_apart intents.png vips_perceptual.png)
[ -n "$apart" ] && [ "$apart" -gt 20 ] && ok "intents.jpg: $apart levels from the perceptual conversion" ||
  bad "intents.jpg: only ${apart:-?} levels from the perceptual conversion"

# --- without a usable CMYK profile: the formula exactly, each of red,
# green and blue the nearest level of (255 - ink)(255 - K) / 255, computed
# here from the inks ImageMagick decodes.
"$im" plain.jpg -depth 8 cmyk:- | python3 -c 'import sys
d = sys.stdin.buffer.read(); out = bytearray()
for i in range(0, len(d), 4):
    out += bytes(((255 - d[i + c]) * (255 - d[i + 3]) * 2 + 255) // 510 for c in range(3))
sys.stdout.buffer.write(out)' > formula.rgb
"$im" -size "$(/usr/bin/identify -format %wx%h plain.jpg)" -depth 8 rgb:formula.rgb formula.png
formula=$(pixels formula.png)
for input in plain.jpg plain_progressive.jpg rgb_profile.jpg says_cmyk.jpg broken.jpg; do
  out=${input%.jpg}.png
  if ! apply_s "$input" -o "$out" 2> err.txt; then bad "$input: filterhost failed: $(cat err.txt)"; continue; fi
  [ "$(pixels "$out")" = "$formula" ] && ok "$input: the formula's pixels" ||
    bad "$input: not the formula's pixels ($(levels_apart "$out" formula.png) levels apart)"
done

finish jpeg_cmyk_profile
