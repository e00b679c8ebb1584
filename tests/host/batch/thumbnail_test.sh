#!/usr/bin/env bash
# The EXIF thumbnail of a photo goes through the plug-in with the same
# settings as the photo, so the preview a viewer shows is filtered too:
# JPEG to JPEG and JPEG to PNG, under Wine, read back with exiftool. The
# rest of the EXIF, Orientation above all, stays as it was.
# Usage: thumbnail_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../support/script_test.sh"
parse_runner "$@"
bin=${rest[0]}
plugin=$bin/ZK_REV.dll
im=/usr/bin/convert   # ImageMagick's own (another convert may come first on PATH)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fh() { "${runner[@]}" "$bin/filterhost.exe" apply "$plugin" "$@" --quiet --force; }
# How far apart two images are, as ImageMagick's mean absolute error over
# 0..255 (JPEG coding leaves a little).
distance() { compare -metric MAE "$1" "$2" null: 2>&1 | sed 's/ .*//' | awk '{printf "%d", $1 / 257}'; }

make_photo() (
  set -e
  mkdir all red
  write_settings all/zk_rev.dat 1 1 1
  write_settings red/zk_rev.dat 1 0 0
  "$im" -size 640x480 plasma:fractal -seed 4 -quality 85 photo.jpg
  "$im" photo.jpg -resize 160x120 -quality 90 thumb.jpg
  exiftool -q -overwrite_original "-ThumbnailImage<=thumb.jpg" -Orientation#=6 -Make=Camera -DateTimeOriginal="2026:12:30 10:00:00" photo.jpg
)
must "make a photo with a thumbnail" make_photo

for case in "all jpg RGB" "all png RGB" "red jpg R"; do
  read -r settings ext channels <<<"$case"
  out=out_$settings.$ext
  fh photo.jpg -o "$out" --settings-dir "$settings" 2> err || { bad "$case: filterhost failed: $(cat err)"; continue; }
  exiftool -b -ThumbnailImage "$out" > got.jpg
  "$im" thumb.jpg -channel "$channels" -negate want.png
  "$im" thumb.jpg want_unfiltered.png
  if [ ! -s got.jpg ]; then bad "$case: the output has no thumbnail"
  elif [ "$(distance got.jpg want.png)" -le 3 ] && [ "$(distance got.jpg want_unfiltered.png)" -gt 20 ]; then
    ok "$case: the thumbnail is filtered as the photo is"
  else bad "$case: thumbnail $(distance got.jpg want.png) from the filtered one"; fi
  if [ "$(exiftool -s3 -n -Orientation "$out")" = 6 ] && [ "$(exiftool -s3 -Make "$out")" = Camera ] &&
     [ "$(exiftool -s3 -DateTimeOriginal "$out")" = "2026:12:30 10:00:00" ]; then
    ok "$case: Orientation and the other tags kept"
  else bad "$case: tags $(exiftool -s3 -n -Orientation -Make -DateTimeOriginal "$out" | tr '\n' ' ')"; fi
done

# --strip writes no EXIF, so no thumbnail either.
fh photo.jpg -o stripped.jpg --settings-dir all --strip
[ -z "$(exiftool -b -ThumbnailImage stripped.jpg)" ] && ok "--strip: no thumbnail" || bad "--strip left a thumbnail"

finish thumbnail
