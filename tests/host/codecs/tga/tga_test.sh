#!/usr/bin/env bash
# TGA written by filterhost, end to end under Wine, against ImageMagick's
# own output of the inverted pixels with the top-left origin: the same
# bytes, from PNG (24-bit), PNG with alpha (32-bit), and plain and
# run-length TGA of either origin, run-length where the input was; and
# the files ImageMagick reads read the same by filterhost.
# Usage: tga_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"

make_fixtures() {
  set -e
  mkdir -p in
  "$im" rose: in/rose.png
  "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite in/alpha.png
  "$im" rose: in/plain.tga
  "$im" rose: -compress RLE in/rle.tga
  "$im" rose: -compress RLE -orient TopLeft in/rle_top.tga
  "$im" in/alpha.png -compress RLE -orient TopLeft in/rle_alpha.tga
  # Flat areas, so that runs are many (ImageMagick makes it colour-mapped).
  "$im" -size 300x40 gradient:red-blue -posterize 6 -compress RLE -orient TopLeft in/rle_runs.tga
}
must "make the TGA fixtures" make_fixtures

mkdir -p out s7
write_settings s7/zk_rev.dat 1 1 1
type_of() { od -An -tu1 -j2 -N1 "$1" | tr -d ' '; }
for input in in/*; do
  name=$(basename "$input")
  out=out/$name.tga
  fh apply "$plugin" "$input" -o "$out" --settings-dir s7 --quiet || { bad "$name: filterhost failed"; continue; }
  compress=()
  want=2
  case $name in rle*) compress=(-compress RLE) want=10 ;; esac
  type=TrueColor
  case $name in *alpha*) type=TrueColorAlpha ;; esac
  # ImageMagick keeps a TGA's origin as its orientation: -auto-orient
  # stands the pixels upright first.
  "$im" "$input" -auto-orient -channel RGB -negate +channel -type $type -orient TopLeft "${compress[@]}" ref.tga
  [ "$(type_of "$out")" = "$want" ] && ok "$name written as type $want" || bad "$name written as type $(type_of "$out")"
  cmp -s "$out" ref.tga && ok "$name: the bytes ImageMagick writes" || bad "$name differs from ImageMagick's TGA"
  fh apply "$plugin" "$out" -o "out/$name.back.png" --settings-dir s7 --quiet
  "$im" "$input" -auto-orient ref.png
  [ "$(pixels "out/$name.back.png")" = "$(pixels ref.png)" ] && ok "$name read back inverted twice" \
    || bad "$name: its output read back is not the input"
done
depth=$(od -An -tu1 -j16 -N2 out/alpha.png.tga | tr -s ' ')
[ "$depth" = " 32 40" ] && ok "alpha: 32 bits, 8 alpha bits, top-left" || bad "alpha: depth and descriptor $depth"

finish "tga"
