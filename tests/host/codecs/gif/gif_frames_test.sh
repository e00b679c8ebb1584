#!/usr/bin/env bash
# Every frame of a GIF through filterhost, end to end under Wine, against
# ImageMagick's `convert in.gif -negate out.gif` on animations it makes:
# frames of their own sizes and places, local colour tables, delays, the
# three disposals, transparent colours, interlace and loop counts. Each
# frame's pixels, place, delay and disposal, and the loop count, as
# ImageMagick reads them back; and the file's structure against the
# input's with its colours inverted (each frame's table in its order, its
# transparent index and interlace). To PNG: the first frame on the screen,
# the comment of a later frame, and one warning line. Files whose frames a
# decoder must not hold, in one line each.
# Usage: gif_frames_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
structure_py=$(cd "$(dirname "$0")" && pwd)/gif_structure.py
. "$(dirname "$0")/../../../support/filterhost_script.sh"
identify=/usr/bin/identify
# A frame's pixels as seen: a GIF holds one colour for all its transparent
# pixels, so theirs is not compared.
frame_pixels() { "$im" "$1[$2]" -background black -alpha background -depth 8 rgba:- | sha256sum | cut -c1-16; }
frames() { "$identify" -format '%w %h %W %H %X %Y %T %D\n' "$1"; }
iterations() { "$identify" -verbose "$1" | awk '/Iterations:/ { n = $2; exit } END { print n == "" ? "no" : n }'; }
structure() { python3 "$structure_py" "$@"; }

mkdir -p in out ref settings   # no settings file: all three channels inverted, as -negate does

make_inputs() (
  set -e
  # Three frames of their own sizes, places and colour tables, each
  # disposal, a comment on the second frame, played three times.
  "$im" -loop 3 \
    \( rose: -resize 64x48! -colors 32 -set page 64x48+0+0 -set delay 10 -set dispose None \) \
    \( logo: -resize 30x20! -colors 16 -set page 64x48+10+5 -set delay 25 -set dispose Background \
       -set comment 'on the second frame' \) \
    \( wizard: -resize 31x27! -colors 64 -set page 64x48+33+21 -set delay 7 -set dispose Previous \) \
    in/anim.gif
  # Transparent colours in every frame, interlaced, for ever.
  "$im" -loop 0 \
    \( rose: -resize 40x30! -colors 16 -fuzz 10% -transparent '#302f2d' -set page 50x40+2+3 -set delay 5 \
       -set dispose Previous \) \
    \( logo: -resize 30x20! -colors 8 -transparent white -set page 50x40+15+12 -set delay 5 -set dispose Background \) \
    \( -size 50x40 xc:none -fill blue -draw 'circle 25,20 25,5' -set page 50x40+0+0 -set delay 50 -set dispose None \) \
    -interlace GIF in/transparent.gif
  # No loop count and no disposal stated.
  "$im" -loop 1 \( rose: -colors 8 \) \( rose: -flop -colors 8 -set delay 20 \) in/plain.gif
  # The second frame reaches past the screen (ImageMagick writes it so).
  "$im" \( rose: -colors 64 \) \( logo: -resize 10% -colors 32 \) -loop 0 in/beyond.gif
)
must "make the input animations" make_inputs
anim=$(structure in/anim.gif) transparent=$(structure in/transparent.gif) beyond=$(structure in/beyond.gif)
[ "$(grep -c ' table=' <<<"$anim")" = 3 ] && grep -q 'dispose=3' <<<"$anim" &&
  grep -q 'interlace=1 .*transparent=[0-9]' <<<"$transparent" &&
  [ "$(head -1 <<<"$beyond")" = "screen=70x46 loop=0 frames=2" ] ||
  bad "the fixtures lack their frames, a disposal, transparency or interlace"

# --- GIF to GIF: frame by frame as ImageMagick's -negate, and the input's
# structure with its colours inverted
for name in anim transparent plain beyond; do
  input=in/$name.gif ours=out/$name.gif theirs=ref/$name.gif
  "$im" "$input" -negate "$theirs"
  if ! fh apply "$plugin" "$input" -o "$ours" --settings-dir settings --quiet; then bad "$name: filterhost failed"; continue; fi
  count=$("$identify" -format '%n\n' "$theirs" | head -1)
  differing=
  for i in $(seq 0 $((count - 1))); do
    [ "$(frame_pixels "$ours" "$i")" = "$(frame_pixels "$theirs" "$i")" ] || differing+=" $((i + 1))"
  done
  if [ -z "$differing" ] && [ "$("$identify" -format '%n\n' "$ours" | head -1)" = "$count" ]; then
    ok "$name: the pixels of its $count frames agree with ImageMagick"
  else bad "$name: frames$differing differ from ImageMagick's (or their count does)"; fi
  expected=$(frames "$theirs") got=$(frames "$ours")
  # A frame past the screen grows the screen, as filterhost reads it.
  [ "$name" = beyond ] && expected=$(printf '%s\n' "$expected" | awk '{ $4 = 48; print }')
  if [ "$got" = "$expected" ] && [ "$(iterations "$ours")" = "$(iterations "$theirs")" ]; then
    ok "$name: sizes, places, delays, disposals and $(iterations "$ours") iterations as ImageMagick's"
  else bad "$name: frames or iterations differ: $(printf '%s | ' $got) against $(printf '%s | ' $expected)"; fi
  expected=$(structure --invert "$input") got=$(structure "$ours")
  [ "$name" = beyond ] && expected=$(printf '%s\n' "$expected" | sed '1s/screen=70x46/screen=70x48/')
  if [ "$got" = "$expected" ]; then ok "$name: each frame's colour table in its order, inverted; transparency, interlace kept"
  else bad "$name: the structure differs from the input's, inverted:"; diff <(echo "$expected") <(echo "$got") | cut -c1-160; fi
done
if [ "$("$identify" -format '%c' 'out/anim.gif[0]')" = "on the second frame" ]; then ok "a later frame's comment is kept"
else bad "the second frame's comment is lost: '$("$identify" -format '%c|' out/anim.gif)'"; fi

# --- GIF to PNG: the first frame on the screen, and one line for the rest
err=$(fh apply "$plugin" in/transparent.gif -o out/first.png --settings-dir settings 2>&1 >/dev/null); code=$?
"$im" 'in/transparent.gif[0]' -background none -flatten -negate ref/first.png
if [ $code = 0 ] && [ "$(printf '%s\n' "$err" | grep -c .)" = 1 ] &&
   printf '%s' "$err" | grep -q 'warning: in/transparent.gif: 2 more frames left out: PNG holds one image (GIF'; then
  ok "to PNG: one warning line: $err"
else bad "to PNG: status $code, warning '$err'"; fi
if [ "$(frame_pixels out/first.png 0)" = "$(frame_pixels ref/first.png 0)" ] &&
   [ "$("$identify" -format '%w %h' out/first.png)" = "50 40" ]; then ok "to PNG: the first frame on its 50 x 40 screen"
else bad "to PNG: the first frame differs from ImageMagick's on its screen"; fi
if fh apply "$plugin" in/anim.gif -o out/anim.png --settings-dir settings --quiet &&
   [ "$("$identify" -format '%c' out/anim.png)" = "on the second frame" ]; then ok "to PNG: the second frame's comment kept"
else bad "to PNG: the comment is lost"; fi

# --- refused in one line, status 1, no output
refused_output=refused.gif refusal_settings=settings

# COUNT copies of a GIF's frames (everything between its colour table and
# its trailer), one after another.
repeat_frames() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
start = 13 + (3 << ((data[10] & 7) + 1) if data[10] & 0x80 else 0)
open(sys.argv[3], "wb").write(data[:start] + data[start:-1] * int(sys.argv[2]) + b";")
EOF
}
make_bombs() (
  set -e
  # A flat 4096 x 4096 frame packs into a few kilobytes; 17 of them are
  # more pixels than filterhost holds (2^28).
  "$im" -size 4096x4096 xc:'#123456' in/flat.gif
  repeat_frames in/flat.gif 17 in/many_large.gif
  "$im" -size 1x1 xc:red in/dot.gif
  repeat_frames in/dot.gif 65536 in/many_small.gif
  size=$(stat -c %s in/anim.gif)
  head -c $((size - 20)) in/anim.gif > in/cut_in_frame_3.gif
  head -c $((size - 1)) in/anim.gif > in/no_trailer.gif
)
must "make the files to refuse" make_bombs
[ "$(stat -c %s in/many_large.gif)" -lt 1000000 ] || bad "the 17 large frames take $(stat -c %s in/many_large.gif) bytes"
expect_refusal "17 frames of 16.8 MP" "frames of 285212672 pixels in all are too many (at most 268435456 pixels together)" \
  in/many_large.gif
expect_refusal "65536 frames" "in/many_small.gif: corrupt GIF data (more than 65535 frames)" in/many_small.gif
expect_refusal "cut short in frame 3" "in/cut_in_frame_3.gif: frame 3: truncated GIF data" in/cut_in_frame_3.gif
# The trailer alone missing loses nothing.
if fh apply "$plugin" in/no_trailer.gif -o out/no_trailer.gif --settings-dir settings --quiet &&
   [ "$(structure out/no_trailer.gif)" = "$(structure out/anim.gif)" ]; then ok "a file without its trailer is read whole"
else bad "a file without its trailer is not read whole"; fi

finish "gif_frames"
