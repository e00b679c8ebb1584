#!/usr/bin/env bash
# HEIC and AVIF in filterhost, end to end under Wine: each kind that is
# read, made by ImageMagick and heif-enc (8-bit, alpha, grey, 10- and
# 12-bit, rotated and mirrored, a burst of images), inverted against
# libheif's own decoding (heif-convert) and near ImageMagick's -negate;
# a batch of them decoded side by side; the ICC profile, EXIF and XMP
# carried into PNG and JPEG, an nclx colour description into PNG's cICP;
# truncated, foreign and video files refused in one line with no output.
# Usage: heif_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../support/filterhost_script.sh"
add_property() { python3 "$here/heif_add_property.py" "$@"; }
size() { stat -c %s "$1"; }

make_fixtures() {
  set -e
  mkdir -p in src
  "$im" rose: src/rose.png
  "$im" rose: -alpha set -channel A -fx 'i/w' +channel png32:src/alpha.png
  "$im" rose: -colorspace Gray src/grey.png
  # Smooth 16-bit colour, so that 10 and 12 bits carry more than 8.
  "$im" -size 70x46 gradient:'#102030'-'#f0d0a0' -depth 16 src/deep.png
  "$im" src/rose.png in/rose.heic
  "$im" src/rose.png in/rose.avif
  # ImageMagick 6 writes no alpha to HEIF; heif-enc does.
  heif-enc -q 90 src/alpha.png -o in/alpha.heic >/dev/null
  heif-enc -q 90 src/alpha.png -o in/alpha.avif >/dev/null
  heif-enc -q 90 src/grey.png -o in/grey.heic >/dev/null
  heif-enc -b 10 -q 90 src/deep.png -o in/deep10.heic >/dev/null
  heif-enc -b 12 -q 90 src/deep.png -o in/deep12.heic >/dev/null
  # (Debian 12's libaom stops on an assertion when asked for 10 bits.)
  heif-enc -b 12 -q 90 src/deep.png -o in/deep12.avif >/dev/null
  add_property in/rose.heic in/rotated.heic irot 1
  add_property in/rose.avif in/mirrored.avif imir 0
  # A photo's texture, large enough for every block size of the decoders'
  # vector code.
  "$im" -seed 2 -size 512x384 plasma:fractal -blur 0x0.6 -attenuate 0.2 +noise Gaussian -depth 8 src/photo.png
  "$im" src/photo.png -quality 80 in/photo.heic
  "$im" src/photo.png -quality 80 in/photo.avif
  # A grid of 4 x 2 tiles of 128 x 128, as phones write their photos.
  "$im" src/photo.png -crop 512x256+0+0 +repage -crop 128x128 +repage src/tile_%d.png
  for i in 0 1 2 3 4 5 6 7; do heif-enc -q 85 "src/tile_$i.png" -o "src/tile_$i.heic" >/dev/null; done
  python3 "$here/heif_make_grid.py" 4 2 in/grid.heic src/tile_{0..7}.heic
}
must "make the HEIF fixtures" make_fixtures

mkdir -p out s7
write_settings s7/zk_rev.dat 1 1 1

# The largest difference between an inverted 8-bit PNG and the nearest
# 8-bit values of the samples of `bits` bits that heif-convert wrote into
# the top of 16 (no bits repeated below them).
deep_difference() {
  python3 - "$@" <<'PY'
import subprocess, sys
ours, libheif, bits = sys.argv[1], sys.argv[2], int(sys.argv[3])
raw = lambda f, d: subprocess.run(["/usr/bin/convert", f, "-depth", str(d), "rgb:-"], capture_output=True).stdout
eight, wide = raw(ours, 8), raw(libheif, 16)
top = (1 << bits) - 1
samples = [int.from_bytes(wide[i:i + 2], "little") >> (16 - bits) for i in range(0, len(wide), 2)]
expected = [255 - (v * 255 * 2 + top) // (2 * top) for v in samples]
print(max(abs(a - b) for a, b in zip(eight, expected)) if len(expected) == len(eight) else "sizes differ")
PY
}

# --- read: each inverted, written as PNG. libheif's own decoding, inverted
# by ImageMagick, is the reference: the same libraries, so 8-bit pixels
# agree exactly, and 10- and 12-bit ones are the nearest 8-bit values of
# libheif's samples. ImageMagick's own HEIF reader converts YCbCr to RGB
# itself, chroma upsampled otherwise, and drops alpha, so it is only near
# (PSNR shown).
for input in in/*.heic in/*.avif; do
  name=$(basename "$input"); name=${name%.*}_${name##*.}
  fh apply "$plugin" "$input" -o "out/$name.png" --settings-dir s7 --quiet || { bad "$name: filterhost failed"; continue; }
  heif-convert "$input" "src/$name.libheif.png" >/dev/null
  "$im" "src/$name.libheif.png" -depth 8 -negate ref.png
  case $name in
    deep1[02]*) most=$(deep_difference "out/$name.png" "src/$name.libheif.png" "${name:4:2}") ;;
    *) most=$(/usr/bin/compare -metric PAE "out/$name.png" ref.png null: 2>&1 | cut -d' ' -f1) ;;
  esac
  "$im" "$input" -negate im.png
  psnr=$(/usr/bin/compare -metric PSNR "out/$name.png" im.png null: 2>&1 | cut -d' ' -f1)
  if [ "$(identify -format %wx%h "out/$name.png")" = "$(identify -format %wx%h ref.png)" ] &&
     [ "$most" = 0 ]; then
    ok "$name agrees with libheif (ImageMagick -negate at $psnr dB)"
  else bad "$name differs from libheif's decoding by $most"; fi
done
[ "$(identify -format %wx%h out/rotated_heic.png)" = 46x70 ] && ok "rotated image read turned, 46 x 70" ||
  bad "rotated image read as $(identify -format %wx%h out/rotated_heic.png)"
"$im" out/rose_avif.png -flip flipped.png
[ "$(pixels out/mirrored_avif.png)" = "$(pixels flipped.png)" ] && ok "mirrored image read mirrored" ||
  bad "mirrored image is not the plain one flipped"
# The alpha ramp from 0 to 1 across the image, kept to within coding noise.
"$im" src/alpha.png -alpha extract src/alpha_only.png
for name in alpha_heic alpha_avif; do
  "$im" "out/$name.png" -alpha extract alpha_only.png
  psnr=$(/usr/bin/compare -metric PSNR alpha_only.png src/alpha_only.png null: 2>&1 | cut -d' ' -f1)
  [ "$psnr" = inf ] || [ "${psnr%.*}" -ge 30 ] 2>/dev/null && ok "$name: alpha kept ($psnr dB)" || bad "$name: alpha lost ($psnr dB)"
done

# --- a grid's tiles decode side by side: more of the process's threads
# run at once (each tile's decoder has a worker thread of its own) than
# for one tile alone. Wine's thread trace shows each thread's lines; a
# thread lives from its first line to its last.
peak_threads() {
  WINEDEBUG=trace+thread fh apply "$plugin" "$1" -o out/threads.png --settings-dir s7 --quiet --force 2>&1 >/dev/null |
    python3 -c '
import re, sys
first, last = {}, {}
for n, line in enumerate(sys.stdin):
    thread = re.match(r"([0-9a-f]{4}):", line)
    if thread:
        first.setdefault(thread[1], n)
        last[thread[1]] = n
running = peak = 0
for _, change in sorted([(n, 1) for n in first.values()] + [(n, -1) for n in last.values()]):
    running += change
    peak = max(peak, running)
print(peak)'
}
# How many run at once is the scheduler's to say: on two busy cores a
# tile's decoder may end before the next tile's thread has first run. So
# each side keeps its best of several runs, the grid's tried until it
# shows tiles at once: tiles decoded one after another (one thread, or
# threads in turn) never reach two threads more than a lone tile.
best_peak() {  # FILE RUNS [ENOUGH]
  local best=0 peak run
  for ((run = 0; run < $2; run++)); do
    peak=$(peak_threads "$1")
    [ "$peak" -gt "$best" ] && best=$peak
    [ -n "${3:-}" ] && [ "$best" -ge "$3" ] && break
  done
  echo "$best"
}
tile_peak=$(best_peak src/tile_0.heic 5)
side_by_side=$((tile_peak + 2))
grid_peak=$(best_peak in/grid.heic 10 "$side_by_side")
[ "$grid_peak" -ge "$side_by_side" ] && ok "grid of 8 tiles: $grid_peak threads at once, $tile_peak for one tile" ||
  bad "grid of 8 tiles: $grid_peak threads at once, $tile_peak for one tile"

# --- a burst: the primary image first; the other images follow as frames,
# and an output of one image keeps the first with a warning.
heif-enc -q 90 src/rose.png src/grey.png -o in/burst.heic >/dev/null
heif-enc -q 90 src/rose.png -o src/first.heic >/dev/null
err=$(fh apply "$plugin" in/burst.heic -o out/burst.png --settings-dir s7 2>&1 >/dev/null)
fh apply "$plugin" src/first.heic -o out/first.png --settings-dir s7 --quiet
if [ "$(pixels out/burst.png)" = "$(pixels out/first.png)" ] && printf '%s' "$err" | grep -q "1 more frame"; then
  ok "burst: first image written, the other counted ($err)"
else bad "burst: output or warning wrong ($err)"; fi
# Its second image's item renamed from HEVC to VVC: the primary one alone,
# with a line that says so.
python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
second = data.find(b"hvc1", data.find(b"hvc1") + 4)
open(sys.argv[2], "wb").write(data[:second] + b"vvc1" + data[second + 4:])' in/burst.heic src/burst_vvc.heic
err=$(fh apply "$plugin" src/burst_vvc.heic -o out/burst_vvc.png --settings-dir s7 2>&1 >/dev/null)
if [ "$(pixels out/burst_vvc.png)" = "$(pixels out/first.png)" ] &&
   printf '%s' "$err" | grep -q "1 other image of the file left out, the primary one read alone: HEIF with images neither"; then
  ok "burst with an image not read: the primary image alone ($err)"
else bad "burst with an image not read: output or warning wrong ($err)"; fi

# --- a batch decodes several files at once: every copy comes out the same
# (each as its own format, both written: the same bytes for each copy).
mkdir -p batch batch_out
for i in $(seq 1 12); do cp in/rose.heic batch/h$i.heic; cp in/deep12.avif batch/a$i.avif; done
fh apply "$plugin" 'batch/*' --out-dir batch_out --settings-dir s7 --quiet
kinds=$( (md5sum batch_out/h*.heic | cut -c1-32 | sort -u; md5sum batch_out/a*.avif | cut -c1-32 | sort -u) | wc -l)
[ "$(ls batch_out | wc -l)" = 24 ] && [ "$kinds" = 2 ] && ok "batch of 24 decoded alike" ||
  bad "batch of 24: $(ls batch_out | wc -l) outputs, $kinds kinds"

# --- metadata: heif-enc carries a JPEG's ICC profile, EXIF and XMP into
# the HEIF (ImageMagick 6 writes none); each is kept into PNG and JPEG.
# The EXIF Orientation becomes 1, as ImageMagick writes it: the pixels
# already stand as the HEIF's own rotation says.
profile=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
tag() { exiftool -s3 "$@" 2>/dev/null; }
make_tagged() {
  set -e
  "$im" rose: -profile "$profile" src/tagged.jpg
  exiftool -q -overwrite_original -Artist=Zk -Orientation#=6 -XMP-dc:Title=Roses src/tagged.jpg
  heif-enc -q 90 src/tagged.jpg -o in/tagged.heic >/dev/null
  heif-enc -q 90 src/tagged.jpg -o in/tagged.avif >/dev/null
  add_property in/rose.heic in/p3.heic nclx 12 13 6
}
must "make the tagged fixtures" make_tagged
want_profile=$(md5sum <"$profile")
for input in in/tagged.heic in/tagged.avif; do
  for ext in png jpg; do
    out=out/$(basename "$input" | tr . _).$ext
    fh apply "$plugin" "$input" -o "$out" --settings-dir s7 --quiet
    got="$(exiftool -b -ICC_Profile "$out" 2>/dev/null | md5sum)|$(tag -Artist "$out")|$(tag -n -Orientation "$out")|$(tag -XMP-dc:Title "$out")"
    [ "$got" = "$want_profile|Zk|1|Roses" ] && ok "$input to $ext: profile, EXIF (Orientation 1) and XMP kept" ||
      bad "$input to $ext: kept '$got'"
  done
done
# An nclx box of Display P3 primaries, without a profile: PNG's cICP chunk
# (primaries 12, sRGB transfer 13, RGB, full range).
fh apply "$plugin" in/p3.heic -o out/p3.png --settings-dir s7 --quiet
cicp=$(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(); at = 8
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"cICP": print(data[at + 8:at + 12].hex())
    at += 12 + size' out/p3.png)
[ "$cicp" = 0c0d0001 ] && ok "nclx Display P3 kept as cICP" || bad "nclx Display P3: cICP '$cicp'"
fh apply "$plugin" in/rose.heic -o out/plain.png --settings-dir s7 --quiet
grep -q cICP out/plain.png && bad "sRGB nclx written as cICP" || ok "sRGB nclx needs no cICP"

# --- refused: one line, non-zero status, no output
refusal_settings=s7

mkdir -p bad
head -c $(($(size in/rose.heic) / 2)) in/rose.heic > bad/cut.heic
head -c $(($(size in/rose.avif) * 2 / 3)) in/rose.avif > bad/cut.avif
head -c 20 in/rose.heic > bad/cut_header.heic
# An MP4 video's ftyp box, and one of a brand that is no image at all.
printf '\0\0\0\x18ftypisom\0\0\2\0isomiso2\0\0\0\x08free' > bad/video.heic
printf '\0\0\0\x14ftypcrx \0\0\0\1crx \0\0\0\x08free' > bad/raw.heic
# The image item and its brands renamed from HEVC to VVC.
sed 's/hvc1/vvc1/g; s/heic/vvic/g' in/rose.heic > bad/vvc.heic
expect_refusal "truncated HEIC" "truncated HEIF data" bad/cut.heic
expect_refusal "truncated AVIF" "truncated HEIF data" bad/cut.avif
expect_refusal "truncated header" "truncated HEIF data" bad/cut_header.heic
expect_refusal "MP4 video" "MP4 video is not an image" bad/video.heic
expect_refusal "other brand" "unsupported image format (ftyp brand 'crx ')" bad/raw.heic
expect_refusal "VVC" "HEIF with images neither HEVC nor AV1" bad/vvc.heic

finish "heif"
