#!/usr/bin/env bash
# A comment from every format that has one, under every keyword case a
# writer uses, reaches every output that has a place for it, end to end
# under Wine: PNG tEXt, zTXt and iTXt under "comment" (as ImageMagick
# writes it) and "Comment", a JPEG COM segment, a GIF comment extension
# and a TIFF ImageDescription, each into PNG, JPEG, GIF and TIFF. The
# outputs are read back by exiftool; --verbose counts the comment.
# Usage: comment_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"

# source file, and how it is made from a plain PNG (base.png) and the
# comment's text ($1 of the recipe)
sources=(
  "png_tEXt_lower.png  im"
  "png_tEXt_upper.png  chunk tEXt Comment"
  "png_zTXt_lower.png  chunk zTXt comment"
  "png_zTXt_upper.png  chunk zTXt Comment"
  "png_iTXt_lower.png  chunk iTXt comment"
  "png_iTXt_upper.png  chunk iTXt Comment"
  "jpeg_COM.jpg        im"
  "gif_extension.gif   im"
  "tiff_description.tif im"
)
# output suffix, and the tag exiftool reads its comment from
outputs=("png Comment" "jpg Comment" "gif Comment" "tif ImageDescription")

comment_of() { echo "comment from $1"; }

make_fixtures() (
  set -e
  mkdir fx all
  write_settings all/zk_rev.dat 1 1 1
  "$im" -size 12x8 gradient:red-blue -strip fx/base.png
  local entry name how kind keyword
  for entry in "${sources[@]}"; do
    read -r name how kind keyword <<< "$entry"
    if [ "$how" = im ]; then
      "$im" fx/base.png -set comment "$(comment_of "$name")" "fx/$name"
    else
      python3 "$support/png_text_chunk.py" fx/base.png "fx/$name" "$kind" "$keyword" "$(comment_of "$name")"
    fi
  done
)
must "make the fixtures" make_fixtures

for entry in "${sources[@]}"; do
  read -r name _ <<< "$entry"
  want=$(comment_of "$name")
  for output in "${outputs[@]}"; do
    read -r suffix tag <<< "$output"
    out=${name%.*}.$suffix
    line=$(fh apply "$plugin" "fx/$name" -o "$out" --settings-dir all --quiet --force --verbose | tr -d '\r')
    got=$(exiftool -s3 "-$tag" "$out" 2>/dev/null)
    [ "$got" = "$want" ] && ok "$name -> $suffix keeps the comment" || bad "$name -> $suffix: comment '$got'"
    [[ $line == *"1 comment"* && ${line#*->} != *comments* ]] || bad "$name -> $suffix: --verbose: $line"
  done
done

finish comment_test
