#!/usr/bin/env bash
# AVIF or HEIC written by filterhost, end to end under Wine, read back by
# libheif's own tools (heif-info, heif-convert) and exiftool: the inversion
# within a PSNR bound of the exact one, at the default quality and at
# --quality 90; 4:4:4 kept from a 4:4:4 JPEG; alpha as an alpha plane; the
# ICC profile, EXIF and XMP; a JPEG's EXIF orientations 1 to 8 written as
# irot and imir, shown upright, the EXIF then saying 1; a burst of three
# and an animated GIF, one image each frame; --lossless exact. For AVIF
# also WebP's and TIFF's --lossless, a JPEG output then refused, and the
# same bytes on one processor as on all; for HEIC
# the HEVC encoder plug-in looked for beside filterhost.exe alone: a copy
# of the program without it refuses .heic in one line, though the current
# folder holds the plug-in.
# Usage: avif_write_test.sh RUNNER... -- BIN_DIR [avif|heic]
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
ext=${rest[1]:-avif}

psnr() { /usr/bin/compare -metric PSNR "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
# At least BOUND dB (inf counts).
above() { [ "$1" = inf ] || python3 -c 'import sys; sys.exit(not float(sys.argv[1]) >= float(sys.argv[2]))' "$1" "$2"; }
# The chroma subsampling of the first coded image, "420" or "444": from
# AV1's av1C box, or HEVC's hvcC (its chroma_format_idc).
chroma() {
  python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
if sys.argv[2] == "avif":
    at = data.find(b"av1C") + 4
    x, y = (data[at + 2] >> 3) & 1, (data[at + 2] >> 2) & 1
    print({(1, 1): "420", (1, 0): "422", (0, 0): "444"}[(x, y)])
else:
    at = data.find(b"hvcC") + 4
    print({0: "400", 1: "420", 2: "422", 3: "444"}[data[at + 16] & 3])' "$1" "$ext"
}
# heif-convert's PNG of the primary image.
back() { heif-convert "$1" "$2" >/dev/null; }

make_fixtures() {
  set -e
  mkdir -p src
  "$im" -seed 3 -size 96x64 plasma:fractal -blur 0x1 -depth 8 src/photo.png
  "$im" src/photo.png -alpha set -channel A -fx 'i/w' +channel png32:src/alpha.png
  "$im" src/photo.png -sampling-factor 1x1 -quality 95 src/full.jpg
  "$im" src/photo.png -sampling-factor 2x2 -quality 95 src/half.jpg
  "$im" src/photo.png -profile /usr/share/color/icc/compatibleWithAdobeRGB1998.icc src/tagged.jpg
  exiftool -q -overwrite_original -Artist=Zk -Orientation#=6 -XMP-dc:Title=Roses src/tagged.jpg
  # A burst of three images of three sizes, in order.
  "$im" src/photo.png -resize 48x32 src/small.png
  "$im" src/photo.png -crop 64x40+8+8 +repage src/crop.png
  heif-enc -q 95 src/photo.png src/small.png src/crop.png -o src/burst.heic >/dev/null
  # Three frames, the later two smaller than the canvas: each written as
  # the canvas shows it.
  "$im" -size 96x64 xc:red \( -size 40x30 xc:blue -set page +10+10 \) \( -size 30x20 xc:lime -set page +50+30 \) \
    -set dispose none -loop 0 src/anim.gif
}
must "make the AVIF fixtures" make_fixtures
mkdir -p out all
write_settings all/zk_rev.dat 1 1 1

# --- pixels: the inversion, near the exact one; a higher quality nearer.
"$im" src/photo.png -negate src/photo_neg.png
fh apply "$plugin" src/photo.png -o out/photo.$ext --settings-dir all --quiet
fh apply "$plugin" src/photo.png -o out/photo90.$ext --settings-dir all --quiet --quality 90
back out/photo.$ext out/photo.png
back out/photo90.$ext out/photo90.png
info=$(heif-info out/photo.$ext 2>&1)
p50=$(psnr out/photo.png src/photo_neg.png) p90=$(psnr out/photo90.png src/photo_neg.png)
if grep -Eq "image: 96x64 \(id=[0-9]+\), primary" <<<"$info" && grep -q "alpha channel: no" <<<"$info" &&
   above "$p50" 30 && above "$p90" 36 && [ "$(chroma out/photo.$ext)" = 420 ]; then
  ok "inverted photo at the default quality ($p50 dB, 4:2:0), at --quality 90 ($p90 dB)"
else bad "inverted photo: $p50 dB, $p90 dB at 90, chroma $(chroma out/photo.$ext): $info"; fi
# Chroma: 4:4:4 kept from a 4:4:4 JPEG, 4:2:0 from a 4:2:0 one.
fh apply "$plugin" src/full.jpg -o out/full.$ext --settings-dir all --quiet
fh apply "$plugin" src/half.jpg -o out/half.$ext --settings-dir all --quiet
[ "$(chroma out/full.$ext)/$(chroma out/half.$ext)" = 444/420 ] && ok "4:4:4 JPEG written 4:4:4, 4:2:0 as 4:2:0" ||
  bad "chroma of 4:4:4 and 4:2:0 JPEGs: $(chroma out/full.$ext)/$(chroma out/half.$ext)"

# --- alpha: an alpha plane, its ramp kept, the colour inverted.
fh apply "$plugin" src/alpha.png -o out/alpha.$ext --settings-dir all --quiet
back out/alpha.$ext out/alpha.png
"$im" src/alpha.png -alpha extract src/alpha_only.png
"$im" out/alpha.png -alpha extract out/alpha_only.png
pa=$(psnr out/alpha_only.png src/alpha_only.png)
grep -q "alpha channel: yes" <<<"$(heif-info out/alpha.$ext 2>&1)" && above "$pa" 35 &&
  ok "alpha written as an alpha plane ($pa dB)" || bad "alpha: $pa dB, $(heif-info out/alpha.$ext 2>&1 | grep alpha)"

# --- metadata: the profile, EXIF and XMP read back; Orientation 6 becomes
# the image's rotation, shown upright, and the EXIF says 1.
tag() { exiftool -s3 "$@" 2>/dev/null; }
fh apply "$plugin" src/tagged.jpg -o out/tagged.$ext --settings-dir all --quiet
got="$(exiftool -b -ICC_Profile out/tagged.$ext 2>/dev/null | md5sum)|$(tag -Artist out/tagged.$ext)|$(tag -n -EXIF:Orientation out/tagged.$ext)|$(tag -XMP-dc:Title out/tagged.$ext)"
want="$(md5sum < /usr/share/color/icc/compatibleWithAdobeRGB1998.icc)|Zk|1|Roses"
[ "$got" = "$want" ] && ok "profile, EXIF (Orientation 1) and XMP read back by exiftool" || bad "metadata: '$got'"
fh apply "$plugin" src/tagged.jpg -o out/stripped.$ext --settings-dir all --quiet --strip
[ -z "$(tag -Artist -XMP-dc:Title out/stripped.$ext)" ] && ! exiftool -b -ICC_Profile out/stripped.$ext | grep -q . &&
  ok "--strip: no profile, EXIF or XMP" || bad "--strip left metadata in"

# --- orientation: each of the 8 a JPEG's EXIF states, shown upright by
# libheif as ImageMagick's -auto-orient shows the JPEG.
for orientation in 1 2 3 4 5 6 7 8; do
  "$im" src/photo.png -quality 95 src/o$orientation.jpg
  exiftool -q -overwrite_original -Orientation#=$orientation src/o$orientation.jpg
  "$im" src/o$orientation.jpg -auto-orient -negate src/o${orientation}_upright.png
  fh apply "$plugin" src/o$orientation.jpg -o out/o$orientation.$ext --settings-dir all --quiet
  back out/o$orientation.$ext out/o$orientation.png
  po=$(psnr out/o$orientation.png src/o${orientation}_upright.png)
  exif=$(tag -n -EXIF:Orientation out/o$orientation.$ext)
  if above "$po" 30 && [ "${exif:-none}" = 1 ]; then ok "orientation $orientation shown upright ($po dB), EXIF says 1"
  else bad "orientation $orientation: $po dB against the upright JPEG, EXIF Orientation '$exif'"; fi
done

# --- frames: a burst of three, in order; an animated GIF's frames as the
# canvas shows each. Read back by filterhost (the inversion undone), one
# TIFF page each.
fh apply "$plugin" src/burst.heic -o out/burst.$ext --settings-dir all --quiet
sizes=$(heif-info out/burst.$ext 2>&1 | sed -n 's/^image: \([0-9x]*\) .*/\1/p' | tr '\n' ' ')
fh apply "$plugin" out/burst.$ext -o out/burst.tif --settings-dir all --quiet
pages="$(psnr 'out/burst.tif[0]' src/photo.png) $(psnr 'out/burst.tif[1]' src/small.png) $(psnr 'out/burst.tif[2]' src/crop.png)"
worst=$(tr ' ' '\n' <<<"$pages" | sed 's/inf/999/' | sort -n | head -1)
[ "$sizes" = "96x64 48x32 64x40 " ] && above "$worst" 28 && ok "burst of three written in order ($pages dB)" ||
  bad "burst: images '$sizes', $pages dB"
fh apply "$plugin" src/anim.gif -o out/anim.$ext --settings-dir all --quiet
"$im" src/anim.gif -coalesce -negate -alpha off src/anim_shown.png
fh apply "$plugin" out/anim.$ext -o out/anim.tif --settings-dir all --quiet
"$im" out/anim.tif -negate -alpha off out/anim_back.png
frames="$(psnr out/anim_back-0.png src/anim_shown-0.png) $(psnr out/anim_back-1.png src/anim_shown-1.png) $(psnr out/anim_back-2.png src/anim_shown-2.png)"
worst=$(tr ' ' '\n' <<<"$frames" | sed 's/inf/999/' | sort -n | head -1)
[ "$(heif-info out/anim.$ext 2>&1 | grep -c '^image: 96x64')" = 3 ] && above "$worst" 28 &&
  ok "animated GIF: each frame as the canvas shows it ($frames dB)" || bad "animated GIF: $frames dB"

# --- --lossless: every pixel back exactly, alpha too, and beside an ICC
# profile and a rotation (the file says its identity matrix then as well);
# for AVIF also WebP lossless from a lossy JPEG, a JPEG output refused, and
# --quality beside it.
exact() { /usr/bin/compare -metric AE "$1" "$2" null: 2>&1; }
"$im" src/tagged.jpg -auto-orient -negate src/tagged_neg.png
"$im" src/alpha.png -channel RGB -negate +channel png32:src/alpha_neg.png
for case in photo.png:photo_neg.png alpha.png:alpha_neg.png tagged.jpg:tagged_neg.png; do
  in=${case%%:*} want=${case#*:}
  fh apply "$plugin" src/$in -o out/lossless_$in.$ext --settings-dir all --quiet --lossless
  back out/lossless_$in.$ext out/lossless_$in.png
  diff=$(exact out/lossless_$in.png src/$want)
  # (The first av1C or hvcC is the alpha plane's, if any: monochrome.)
  full=$(chroma out/lossless_$in.$ext) && [ $in = alpha.png ] && full=444
  [ "$diff" = 0 ] && [ "$full" = 444 ] && ok "--lossless $ext of $in: every pixel exact" ||
    bad "--lossless $ext of $in: $diff pixels differ, chroma $full"
done
if [ "$ext" = avif ]; then
"$im" src/half.jpg -negate src/half_neg.png
fh apply "$plugin" src/half.jpg -o out/lossless.webp --settings-dir all --quiet --lossless
"$im" out/lossless.webp out/lossless_webp.png
diff=$(exact out/lossless_webp.png src/half_neg.png)
[ "$diff" = 0 ] && grep -q 'Lossless' <<<"$(webpinfo out/lossless.webp 2>&1)" &&
  ok "--lossless WebP from a lossy JPEG: every pixel exact" || bad "--lossless WebP: $diff pixels differ"
"$im" src/half.jpg -compress jpeg src/jpeg.tif
"$im" src/jpeg.tif -negate src/jpeg_neg.png
fh apply "$plugin" src/jpeg.tif -o out/lossless.tif --settings-dir all --quiet --lossless
diff=$(exact out/lossless.tif src/jpeg_neg.png)
[ "$diff" = 0 ] && grep -q 'AdobeDeflate' <<<"$(tiffinfo out/lossless.tif 2>&1)" &&
  ok "--lossless TIFF from JPEG pages: Deflate, every pixel exact" || bad "--lossless TIFF: $diff pixels differ"
err=$(fh apply "$plugin" src/photo.png -o out/refused.jpg --settings-dir all --quiet --lossless 2>&1); code=$?
[ $code -eq 1 ] && [ "$(grep -c . <<<"$err")" = 1 ] && grep -qF "JPEG has no lossless coding" <<<"$err" &&
  [ ! -e out/refused.jpg ] && ok "--lossless to a JPEG refused: $err" || bad "--lossless to a JPEG: status $code, '$err'"
err=$(fh apply "$plugin" src/photo.png -o out/both.$ext --settings-dir all --lossless --quality 80 2>&1); code=$?
[ $code -eq 2 ] && grep -qF -- "--lossless and --quality go apart" <<<"$err" && [ ! -e out/both.$ext ] &&
  ok "--lossless with --quality: a usage error" || bad "--lossless with --quality: status $code, '$err'"


# --- the same bytes on one processor as on all of them: aom's threads
# follow the processors free, and it codes rows in parallel only from 2
# threads on, in a way that changes its choices. Wine counts the
# processors the affinity allows; 192 x 128 is rows enough to tell.
"$im" -seed 5 -size 192x128 plasma:fractal -blur 0x1 -depth 8 src/rows.png
one=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
taskset -c "$one" "${runner[@]}" "$bin/filterhost.exe" apply "$plugin" src/rows.png -o out/rows_one.avif \
  --settings-dir all --quiet
fh apply "$plugin" src/rows.png -o out/rows_all.avif --settings-dir all --quiet
[ -s out/rows_one.avif ] && cmp -s out/rows_one.avif out/rows_all.avif &&
  ok "the same AVIF on processor $one alone as on all $(nproc)" ||
  bad "AVIF on one processor differs from all $(nproc): $(cmp out/rows_one.avif out/rows_all.avif 2>&1)"
fi

# --- HEIC: the HEVC encoder is looked for beside filterhost.exe, nowhere
# else. A copy of the program and its DLLs without heif-plugins\ refuses a
# .heic output in one line, nothing left behind, though the current folder
# holds the plug-in in a heif-plugins folder of its own; it says so in
# `formats`, and still writes AVIF. Another DLL in the plug-in's place is
# refused the same way.
if [ "$ext" = heic ]; then
  mkdir -p alone/bin alone/cwd/heif-plugins
  cp "$bin"/*.exe "$bin"/*.dll alone/bin/
  cp "$bin"/heif-plugins/heif-x265.dll alone/cwd/heif-plugins/
  err=$(cd alone/cwd && "${runner[@]}" "$work/alone/bin/filterhost.exe" apply "$work/alone/bin/ZK_REV.dll" \
          "$work/src/photo.png" -o refused.heic --settings-dir "$work/all" 2>&1 >/dev/null); code=$?
  [ $code -eq 1 ] && [ "$(grep -c . <<<"$err")" = 1 ] && grep -qF "HEIF is not written without the HEVC encoder (ZK_REV-" <<<"$err" &&
    [ ! -e alone/cwd/refused.heic ] && ok "without the plug-in beside it, .heic refused: $err" ||
    bad "without the plug-in beside it: status $code, '$err'"
  row=$("${runner[@]}" "$work/alone/bin/filterhost.exe" formats | tr -d '\r' | grep '^HEIF ')
  grep -qF "no: needs the HEVC encoder (ZK_REV-" <<<"$row" && ok "formats says HEIF is not written" ||
    bad "formats without the plug-in: $row"
  "${runner[@]}" "$work/alone/bin/filterhost.exe" apply "$work/alone/bin/ZK_REV.dll" src/photo.png -o alone/out.avif \
    --settings-dir all --quiet && [ -s alone/out.avif ] && ok "without the plug-in, AVIF still written" ||
    bad "without the plug-in, no AVIF"
  # --out-dir writes a HEIC input as PNG there, as a format not written.
  mkdir -p alone/batch alone/batch_out && cp src/burst.heic alone/batch/
  "${runner[@]}" "$work/alone/bin/filterhost.exe" apply "$work/alone/bin/ZK_REV.dll" alone/batch/burst.heic \
    --out-dir alone/batch_out --settings-dir all --quiet 2>/dev/null
  [ "$(ls alone/batch_out 2>/dev/null)" = burst.png ] && ok "without the plug-in, --out-dir writes a HEIC as PNG" ||
    bad "without the plug-in, --out-dir wrote '$(ls alone/batch_out 2>/dev/null)'"
  # A DLL in the plug-in's place that is not libheif's HEVC encoder (here
  # ZK_REV.dll, which exports no plugin_info) is not registered: refused
  # the same way.
  mkdir -p alone/bin/heif-plugins && cp "$bin/ZK_REV.dll" alone/bin/heif-plugins/heif-x265.dll
  err=$("${runner[@]}" "$work/alone/bin/filterhost.exe" apply "$work/alone/bin/ZK_REV.dll" src/photo.png \
          -o alone/impostor.heic --settings-dir all 2>&1 >/dev/null); code=$?
  [ $code -eq 1 ] && [ "$(grep -c . <<<"$err")" = 1 ] && grep -qF "without the HEVC encoder" <<<"$err" &&
    [ ! -e alone/impostor.heic ] && ok "another DLL in the plug-in's place: .heic refused" ||
    bad "another DLL in the plug-in's place: status $code, '$err'"
fi

finish "${ext}_write"
