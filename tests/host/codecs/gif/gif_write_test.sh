#!/usr/bin/env bash
# GIF output in filterhost, end to end under Wine: GIFs (a palette, one with
# a transparent colour, an interlaced one) and palette or on-off alpha PNGs
# written as GIF, read back by ImageMagick as its own inversion pixel for
# pixel; a GIF's colour table kept in its order, inverted, with its
# transparent index and interlace; comments written; and what a GIF cannot
# hold exactly (more than 256 colours, partial alpha) refused in one line
# with no output.
# Usage: gif_write_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
# The pixels as seen: a GIF holds one colour for all its transparent
# pixels, so theirs is not compared.
pixels() { "$im" "$1" -background black -alpha background -depth 8 rgba:- | sha256sum | cut -c1-16; }
# The first N entries of a GIF's global colour table, one "r g b" a line.
table() { od -An -v -tu1 -j13 -N$((3 * $2)) "$1" | tr -s ' \n' '\n\n' | grep . | paste -d' ' - - -; }
# The transparent index of the first graphic control extension, or "none".
transparent_index() {
  od -An -v -tu1 "$1" | tr -s ' \n' '\n\n' | grep . | paste -sd' ' | grep -oE '(^| )33 249 4 [0-9]+ [0-9]+ [0-9]+ [0-9]+ 0( |$)' |
    head -1 | awk '{ print $4 % 2 ? $7 : "none" } END { if (NR == 0) print "none" }'
}
interlace() { /usr/bin/identify -verbose "$1" 2>/dev/null | awk '/Interlace:/ { print $2; exit }'; }

mkdir -p in out s6
write_settings s6/zk_rev.dat 1 1 0   # red and green inverted, blue kept

make_inputs() (
  set -e
  "$im" netscape: in/netscape.gif
  "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite -colors 32 in/transparent.gif
  "$im" wizard: -resize 30% -colors 64 -interlace GIF in/interlaced.gif
  "$im" netscape: -type Palette in/palette.png
  # Alpha only 0 or 255: a GIF holds it.
  "$im" rose: -colors 40 -fuzz 15% -transparent '#302f2d' -define png:color-type=6 in/on_off_alpha.png
  "$im" rose: in/photo.png
  "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite -colors 16 in/partial_alpha.png
  "$im" -size 16x8 xc:'#336699' -set comment 'inverted, with a comment' -quality 100 in/commented.jpg
)
must "make the input images" make_inputs

# --- written exactly: ImageMagick reads back its own inversion
for input in in/netscape.gif in/transparent.gif in/interlaced.gif in/palette.png in/on_off_alpha.png; do
  name=$(basename "$input"); out=out/${name%.*}.gif
  "$im" "$input" -channel RG -negate ref.png
  if ! fh apply "$plugin" "$input" -o "$out" --settings-dir s6 --quiet; then bad "$name: filterhost failed"; continue; fi
  if [ "$(pixels "$out")" = "$(pixels ref.png)" ]; then ok "$name as GIF agrees with ImageMagick"
  else bad "$name as GIF differs from ImageMagick -channel RG -negate"; fi
done

# --- a GIF's colour table: the used entries in their order, red and green
# inverted; the transparent index and interlace as they were
for name in netscape transparent interlaced; do
  input=in/$name.gif out=out/$name.gif
  used=$(/usr/bin/identify -format %k "$input")
  expected=$(table "$input" "$used" | awk '{ print 255 - $1, 255 - $2, $3 }')
  if [ -n "$expected" ] && [ "$(table "$out" "$used")" = "$expected" ]; then ok "$name: its $used colours in their order, inverted"
  else bad "$name: the colour table is not the input's, inverted, in order"; fi
  if [ "$(transparent_index "$out")" = "$(transparent_index "$input")" ] &&
     [ "$(interlace "$out")" = "$(interlace "$input")" ]; then
    ok "$name: transparent index $(transparent_index "$out"), interlace $(interlace "$out")"
  else bad "$name: transparent index or interlace changed"; fi
done
[ "$(transparent_index in/transparent.gif)" != none ] && [ "$(interlace in/interlaced.gif)" = GIF ] ||
  bad "the fixtures lack a transparent colour or interlace"

# --- a comment goes into a comment extension
if fh apply "$plugin" in/commented.jpg -o out/commented.gif --settings-dir s6 --quiet &&
   [ "$(/usr/bin/identify -format %c out/commented.gif)" = "inverted, with a comment" ]; then
  ok "the comment is written"
else bad "the comment is missing: '$(/usr/bin/identify -format %c out/commented.gif 2>&1)'"; fi

# --- refused: one line, status 1, no output
refused_output=refused.gif refusal_settings=s6
colours=$("$im" in/photo.png -channel RG -negate -format %k info:)
expect_refusal "a photo" "refused.gif: the image has $colours colours, more than a GIF holds; write .png or .webp instead" \
  in/photo.png
expect_refusal "partial alpha" "a GIF's pixels are either transparent or opaque; write .png or .webp instead" \
  in/partial_alpha.png

finish "gif_write"
