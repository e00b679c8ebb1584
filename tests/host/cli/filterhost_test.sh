#!/usr/bin/env bash
# filterhost with ZK_REV, end to end under Wine: its output against
# ImageMagick's "-channel ... -negate" for all eight channel choices, alpha,
# and every kind of bad input, each with its message, a non-zero status and
# no output file left behind.
# Usage: filterhost_test.sh RUNNER... -- BIN_DIR [OTHER_BITNESS_DLL]
set -uo pipefail
# Every image whose format streams streams here, however small: the test
# is about the rows that stream (filterhost leaves small ones whole).
export FILTERHOST_STREAM_ABOVE_PIXELS=0

. "$(dirname "$0")/../../support/script_test.sh"
parse_runner "$@"
bin=${rest[0]}
other_dll=${rest[1]:-}
plugin=$bin/ZK_REV.dll
im=/usr/bin/convert   # ImageMagick's own (another convert may come first on PATH)
support=$(cd "$(dirname "$0")/../../support" && pwd)   # nearest_levels.py

work=$(mktemp -d)
[ -n "${FILTERHOST_TEST_KEEP:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fh() { "${runner[@]}" "$bin/filterhost.exe" "$@"; }
pixels() { "$im" "$1" -depth 8 rgba:- | sha256sum | cut -c1-16; }
settings() { write_settings "$4/zk_rev.dat" "$1" "$2" "$3"; }

# --- inputs: ImageMagick's built-in images in the formats filterhost reads
# (all of them, or the test cannot go on)
make_inputs() (
  set -e
  mkdir in
  "$im" rose: in/rose.png
  "$im" logo: -resize 50% in/logo.png
  "$im" wizard: -resize 40% in/wizard.png
  "$im" netscape: -type Palette in/palette.png
  "$im" granite: -colorspace Gray -depth 8 in/grey.png
  "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite in/alpha.png
  "$im" rose: -type TrueColor in/rose.bmp
  "$im" rose: -compress None in/tga_rose.tga
  "$im" wizard: -resize 20% -compress RLE in/tga_wizard_rle.tga
  "$im" netscape: in/netscape.gif
  "$im" rose: -quality 90 in/rose.jpg
)
must "make the input images" make_inputs
inputs=(in/rose.png in/logo.png in/wizard.png in/palette.png in/grey.png in/alpha.png in/rose.bmp in/tga_rose.tga
        in/tga_wizard_rle.tga in/netscape.gif)

# ImageMagick's view of a file, before inverting: IM 6 reads TGA rows top
# first whatever origin the header declares (so it also writes them top first
# under a bottom-left origin); filterhost follows the header, so a TGA whose
# header says bottom-left is turned over for comparing. A GIF's first frame is
# seen on its logical screen.
view_options() {
  case $1 in
    *_topleft.tga) ;;
    *.tga) echo -flip ;;
    *.gif) echo -background none -flatten ;;
  esac
}
# A GIF frame's pixels, transparent ones black, and its place on the screen.
frame_view() { "$im" "$1" -background black -alpha background -depth 8 rgba:- | sha256sum | cut -c1-16; /usr/bin/identify -format '%X%Y' "$1"; }
# reference INPUT CHANNELS OUTPUT: ImageMagick's inversion of INPUT.
reference() {
  local view
  read -ra view <<<"$(view_options "$1")"
  if [ -n "$2" ]; then "$im" "$1[0]" "${view[@]}" -channel "$2" -negate "$3"
  else "$im" "$1[0]" "${view[@]}" "$3"; fi
}

# --- all eight channel choices against ImageMagick
for mask in 0 1 2 3 4 5 6 7; do
  r=$(( (mask >> 2) & 1 )) g=$(( (mask >> 1) & 1 )) b=$(( mask & 1 ))
  dir=s$mask; out=out$mask
  mkdir -p "$dir" "$out"
  settings $r $g $b "$dir"
  channels=$( [ $r = 1 ] && printf R; [ $g = 1 ] && printf G; [ $b = 1 ] && printf B )
  if ! fh apply "$plugin" "${inputs[@]}" --out-dir "$out" --settings-dir "$dir" --quiet; then
    bad "mask $r$g$b: filterhost failed"; continue
  fi
  for input in "${inputs[@]}"; do
    name=$(basename "$input")  # a TGA in, a TGA out
    reference "$input" "$channels" ref.png
    if [ "$(pixels "$out/$name")" = "$(pixels ref.png)" ]; then
      ok "($r,$g,$b) $name agrees with ImageMagick"
    else
      bad "($r,$g,$b) $name differs from ImageMagick -channel '$channels' -negate"
    fi
  done
done

# Alpha is put back untouched, and BMP output holds the same pixels as PNG.
settings 1 1 1 s7
fh apply "$plugin" in/alpha.png -o alpha_out.png --settings-dir s7 --quiet
if [ "$("$im" alpha_out.png -alpha extract -depth 8 gray:- | sha256sum)" = \
     "$("$im" in/alpha.png -alpha extract -depth 8 gray:- | sha256sum)" ]; then ok "alpha survives"; else bad "alpha changed"; fi
fh apply "$plugin" in/alpha.png -o alpha_out.bmp --settings-dir s7 --quiet
if [ "$(pixels alpha_out.bmp)" = "$(pixels alpha_out.png)" ]; then ok "BMP output with alpha"; else bad "BMP output differs"; fi
fh apply "$plugin" in/rose.png -o rose_out.jpg --settings-dir s7 --quiet --quality 90
if [ "$(/usr/bin/identify -format '%m %wx%h' rose_out.jpg)" = "JPEG 70x46" ]; then ok "JPEG output"; else bad "JPEG output"; fi
# --- every variant of each format read, against ImageMagick, inverting red
# and green. Each line: the fixture's name and how ImageMagick makes it.
# The outputs are PNG (BMP for BMP inputs); png_large's is big enough to be
# deflated in several parts.
variants=(
  "png_grey1.png      rose: -colorspace Gray -threshold 50% -define png:color-type=0 -define png:bit-depth=1"
  "png_grey2.png      rose: -colorspace Gray -depth 2 -define png:color-type=0 -define png:bit-depth=2"
  "png_grey4.png      rose: -colorspace Gray -depth 4 -define png:color-type=0 -define png:bit-depth=4"
  "png_grey8.png      rose: -colorspace Gray -define png:color-type=0 -define png:bit-depth=8"
  "png_grey16.png     rose: -colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16"
  "png_grey_trns.png  rose: -colorspace Gray -transparent-color black -fuzz 20% -transparent gray20 -define png:color-type=0"
  "png_greyalpha8.png in/alpha.png -colorspace Gray -define png:color-type=4 -define png:bit-depth=8"
  "png_greyalpha16.png in/alpha.png -colorspace Gray -depth 16 -define png:color-type=4 -define png:bit-depth=16"
  "png_rgb8.png       rose: -define png:color-type=2 -define png:bit-depth=8"
  "png_rgb16.png      rose: -resize 130% -depth 16 -define png:color-type=2 -define png:bit-depth=16"
  "png_rgb_trns.png   rose: -fuzz 10% -transparent #302f2d -define png:color-type=2 -define png:bit-depth=8"
  "png_rgba8.png      in/alpha.png -define png:color-type=6 -define png:bit-depth=8"
  "png_rgba16.png     in/alpha.png -depth 16 -define png:color-type=6 -define png:bit-depth=16"
  "png_palette1.png   rose: -colors 2 -define png:color-type=3 -define png:bit-depth=1"
  "png_palette2.png   rose: -colors 4 -define png:color-type=3 -define png:bit-depth=2"
  "png_palette4.png   rose: -colors 16 -define png:color-type=3 -define png:bit-depth=4"
  "png_palette8.png   wizard: -resize 30% -colors 200 -define png:color-type=3 -define png:bit-depth=8"
  "png_palette_trns.png in/alpha.png -colors 64 -define png:color-type=3"
  "png_interlaced.png wizard: -resize 30% -interlace PNG"
  "png_interlaced16.png rose: -depth 16 -interlace PNG"
  "png_interlaced_palette.png rose: -colors 16 -define png:color-type=3 -interlace PNG"
  "png_large.png      -seed 3 -size 1700x1100 plasma:fractal -depth 8"
  "jpeg_420.jpg       wizard: -resize 30% -sampling-factor 2x2 -quality 80"
  "jpeg_422.jpg       wizard: -resize 30% -sampling-factor 2x1 -quality 85"
  "jpeg_444.jpg       wizard: -resize 30% -sampling-factor 1x1 -quality 92"
  "jpeg_odd_size.jpg  rose: -resize 61x33! -sampling-factor 2x2"
  "jpeg_progressive.jpg wizard: -resize 30% -interlace Plane"
  "jpeg_grey.jpg      wizard: -resize 30% -colorspace Gray"
  "jpeg_cmyk.jpg      wizard: -resize 30% -colorspace CMYK"
  "jpeg_cmyk_progressive.jpg rose: -colorspace CMYK -interlace Plane"
  "jpeg_arithmetic.jpg wizard: -resize 30% -define jpeg:arithmetic-coding=true"
  "bmp_1.bmp          rose: -colors 2 -type Palette -compress None BMP3:"
  "bmp_4.bmp          rose: -colors 16 -type Palette -compress None BMP3:"
  "bmp_8.bmp          wizard: -resize 30% -colors 200 -type Palette -compress None BMP3:"
  "bmp_rle8.bmp       wizard: -resize 30% -colors 200 -type Palette -compress RLE BMP3:"
  "bmp_565.bmp        rose: -define bmp:subtype=RGB565"
  "bmp_555.bmp        rose: -define bmp:subtype=RGB555"
  "bmp_1555.bmp       in/alpha.png -define bmp:subtype=ARGB1555"
  "bmp_4444.bmp       in/alpha.png -define bmp:subtype=ARGB4444"
  "bmp_24.bmp         wizard: -resize 30% -type TrueColor BMP3:"
  "bmp_32_alpha.bmp   in/alpha.png BMP:"
  "bmp_32_v3.bmp      in/alpha.png BMP3:"
  "bmp_os2.bmp        rose: -type TrueColor BMP2:"
  "bmp_os2_palette.bmp rose: -colors 16 -type Palette BMP2:"
  "tga_24.tga         wizard: -resize 30% -compress None"
  "tga_32_alpha.tga   in/alpha.png -compress None"
  "tga_rle.tga        wizard: -resize 30% -compress RLE"
  "tga_rle_alpha.tga  in/alpha.png -compress RLE"
  "tga_mapped.tga     wizard: -resize 30% -colors 200 -type Palette -compress None"
  "tga_mapped_rle.tga wizard: -resize 30% -colors 200 -type Palette -compress RLE"
  "tga_grey.tga       wizard: -resize 30% -colorspace Gray -compress None"
  "tga_grey_rle.tga   wizard: -resize 30% -colorspace Gray -compress RLE"
  "gif_plain.gif      wizard: -resize 30% -colors 128"
  "gif_interlaced.gif wizard: -resize 30% -colors 64 -interlace GIF"
  "gif_transparent.gif in/alpha.png -colors 32"
  "gif_animated.gif   ( rose: -colors 64 ) ( logo: -resize 10% ) -loop 0"
  "gif_offset_frame.gif rose: -resize 50% -colors 32 -repage 90x60+10+7"
)
mkdir -p variants vout
settings 1 1 0 s6
for entry in "${variants[@]}"; do
  read -ra made <<<"$entry"
  # A last word such as BMP3: names the encoder for the output.
  prefix=; case ${made[-1]} in *:) prefix=${made[-1]}; unset 'made[-1]' ;; esac
  "$im" "${made[@]:1}" "$prefix""variants/${made[0]}" || bad "ImageMagick could not make ${made[0]}"
done
# Variants no ImageMagick writes: a top-down BMP (negative height, rows top
# first) and a TGA whose header declares a top-left origin. Each holds the
# rose as ImageMagick sees it.
"$im" rose: -flip -type TrueColor BMP3:variants/bmp_top_down.bmp
printf '\xd2\xff\xff\xff' | dd of=variants/bmp_top_down.bmp bs=1 seek=22 conv=notrunc status=none
cp in/tga_rose.tga variants/tga_topleft.tga
printf '\x20' | dd of=variants/tga_topleft.tga bs=1 seek=17 conv=notrunc status=none
"$im" rose: variants/bmp_top_down_expected.png
# RLE4, which ImageMagick reads but does not write: 10 x 4 pixels of 16
# colours, with a run, a literal stretch of odd length, a jump that leaves
# pixels unset, a run across the rest of a row, and the end marker.
{
  printf '%s' 424d 8c000000 00000000 76000000  # file header: size, pixels at 118
  printf '%s' 28000000 0a000000 04000000 0100 0400 02000000 16000000 00000000 00000000 10000000 00000000
  for i in $(seq 0 15); do printf '%02x%02x%02x00' $(( (i * 37) % 256 )) $(( 255 - i * 16 )) $(( i * 16 )); done
  printf '%s' 0a12 0000  000534567000 0589 0000  00020301 07ab  0001
} | xxd -r -p > variants/bmp_rle4.bmp
# JPEG inputs are written as PNG, to compare the decoding alone.
if ! fh apply "$plugin" variants/*.bmp variants/*.png variants/*.tga variants/*.gif --out-dir vout --settings-dir s6 --quiet; then
  bad "variants: filterhost failed"
fi
for input in variants/*.jpg; do
  fh apply "$plugin" "$input" -o "vout/$(basename "$input" .jpg).png" --settings-dir s6 --quiet || bad "$input: filterhost failed"
done
for input in variants/*; do
  name=$(basename "$input"); case $name in *_expected.png) continue ;; *.jpg) name=${name%.*}.png ;; esac
  source=$input
  case $input in
    *_top_down.bmp) source=variants/bmp_top_down_expected.png ;;
    # ImageMagick inverts CMYK at 16 bits before narrowing; filterhost has
    # 8-bit colour, the nearest level of ImageMagick's 16-bit sRGB.
    *cmyk*)
      "$im" "$input" -colorspace sRGB -depth 16 -endian LSB rgba:- | python3 "$support/nearest_levels.py" "" |
        "$im" -size "$(/usr/bin/identify -format %wx%h "$input")" -depth 8 rgba:- cmyk_srgb.png
      source=cmyk_srgb.png ;;
  esac
  reference "$source" RG ref.png
  case $name in
    # 16-bit samples reach the plug-in as 8 bits; ImageMagick inverts all 16,
    # so one level either way is the least difference there can be.
    *16.png)
      pae=$(/usr/bin/compare -metric PAE "vout/$name" ref.png null: 2>&1 | cut -d' ' -f1)
      if [ -n "$pae" ] && [ "${pae%.*}" -le 257 ]; then ok "$name within one level of ImageMagick"
      else bad "$name differs from ImageMagick by $pae of 65535"; fi ;;
    # A GIF keeps every frame (gif_frames_test.sh compares them all): its
    # first is compared here, as its rectangle and its place, the colour
    # of its transparent pixels aside.
    *.gif)
      "$im" "$input[0]" -channel RG -negate ref.gif
      if [ -f "vout/$name" ] && [ "$(frame_view "vout/$name[0]")" = "$(frame_view ref.gif)" ]; then
        ok "$name agrees with ImageMagick"
      else
        bad "$name differs from ImageMagick -channel RG -negate"
      fi ;;
    *)
      if [ -f "vout/$name" ] && [ "$(pixels "vout/$name")" = "$(pixels ref.png)" ]; then
        ok "$name agrees with ImageMagick"
      else
        bad "$name differs from ImageMagick -channel RG -negate"
      fi ;;
  esac
done

# Twice restores the input; the input is never touched.
before=$(sha256sum < in/rose.png)
fh apply "$plugin" in/rose.png -o once.png --settings-dir s5 --quiet &&
  fh apply "$plugin" once.png -o twice.png --settings-dir s5 --quiet
if [ "$(pixels twice.png)" = "$(pixels in/rose.png)" ] && [ "$before" = "$(sha256sum < in/rose.png)" ]; then
  ok "twice restores"; else bad "twice does not restore"; fi

# Quiet when standard error is no terminal.
errors=$(fh apply "$plugin" in/rose.png -o quiet.png --settings-dir s7 2>&1 >/dev/null)
if [ -z "$errors" ]; then ok "no progress output when stderr is not a terminal"; else bad "unexpected output: $errors"; fi

# On a terminal a progress line shows the rows; --quiet silences it.
# on_terminal CMD OUTPUT: what CMD prints on a terminal (script's), with
# Wine's cursor codes around each character dropped. Under load Wine has
# failed to start the program at all ("ShellExecuteEx failed: Internal
# error", from its start.exe, before filterhost runs). That failure alone,
# told by its message and by OUTPUT not written, is run again, twice at
# most, and each time said in the log; any other output is the result.
on_terminal() {
  local cmd=$1 output=$2 shown attempt
  for attempt in 1 2 3; do
    rm -f "$output"
    shown=$(script -qec "$cmd" /dev/null | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g')
    [[ $shown == *"ShellExecuteEx failed"* && ! -e $output && $attempt -lt 3 ]] || break
    echo "note: Wine did not start filterhost on a terminal ($(printf '%s' "$shown" | tr -d '\r' | grep -m1 -o 'ShellExecuteEx failed.*')); once more" >&2
  done
  printf '%s' "$shown"
}
if command -v script >/dev/null; then
  "$im" -size 600x2000 gradient:red-blue in/tall.png
  printf -v cmd '%q ' "${runner[@]}" "$bin/filterhost.exe" apply "$plugin" in/tall.png -o tall_out.png --settings-dir s7 --force
  quiet=$(on_terminal "$cmd --quiet" tall_out.png)
  shown=$(on_terminal "$cmd" tall_out.png)
  if printf '%s' "$shown" | grep -q 'tall\.png' && [ -z "$quiet" ] && [ -f tall_out.png ]; then
    ok "progress on a terminal, none with --quiet"
  else bad "progress: '$shown' / '$quiet'"; fi
fi

# --- bad input: one line, non-zero status, no output, nothing left behind
# expect_failure NAME STATUS MESSAGE OUTPUT ARGS...
expect_failure() {
  local name=$1 status=$2 message=$3 output=$4
  shift 4
  rm -rf fail && mkdir fail
  local err code
  err=$(fh "$@" 2>&1 >/dev/null); code=$?
  local lines
  lines=$(printf '%s\n' "$err" | grep -c 'filterhost:')
  if [ $code -ne "$status" ]; then bad "$name: status $code, expected $status ($err)"; return; fi
  if ! printf '%s' "$err" | grep -qF -- "$message"; then bad "$name: message '$err' lacks '$message'"; return; fi
  if [ "$lines" -ne 1 ]; then bad "$name: $lines error lines: $err"; return; fi
  if [ -n "$output" ] && [ -e "$output" ]; then bad "$name: output $output exists"; return; fi
  if [ -n "$(ls -A fail)" ]; then bad "$name: left $(ls -A fail)"; return; fi
  ok "$name: $err"
}

printf 'not an image at all' > in/text.png
head -c 8 in/rose.png > in/sig_only.png; printf 'garbage-garbage-garbage' >> in/sig_only.png
cp in/tga_rose.tga in/rose.tga
for f in rose.png rose.bmp rose.tga rose.jpg; do head -c $(( $(stat -c %s in/$f) * 2 / 3 )) in/$f > in/cut_$f; done
"$im" rose: in/rose.psd
printf '\x00\x09' | dd of=in/rose.psd bs=1 seek=24 conv=notrunc status=none   # colour mode 9, Lab
head -c 400 in/netscape.gif > in/cut_netscape.gif
# A BMP header that claims 100000 x 100000 pixels over 60 bytes of data.
printf '424d' > hex; printf '%s' '7a000000' '00000000' '36000000' '28000000' 'a0860100' 'a0860100' '01001800' >> hex
printf '00%.0s' $(seq 1 84) >> hex; xxd -r -p hex > in/huge.bmp
# One that claims 4000 x 4000 pixels, within the limits, over those 60 bytes.
sed 's/a0860100a0860100/a00f0000a00f0000/' hex > hex2; xxd -r -p hex2 > in/claims.bmp
# A BMP header that claims a width beyond the plug-in's 32-bit row buffer.
printf '424d' > hex; printf '%s' '7a000000' '00000000' '36000000' '28000000' '0008af2f' '01000000' '01001800' >> hex
printf '00%.0s' $(seq 1 84) >> hex; xxd -r -p hex > in/wide.bmp
# Valid kinds that are not read: a 12-bit JPEG (the frame header's
# precision byte) and a Huffman-coded TGA (its image type).
cp in/rose.jpg in/p12.jpg
sof=$(LC_ALL=C grep -obUaP '\xff\xc0' in/rose.jpg | head -1 | cut -d: -f1)
printf '\x0c' | dd of=in/p12.jpg bs=1 seek=$((sof + 4)) conv=notrunc status=none
cp in/tga_rose.tga in/huffman.tga
printf '\x20' | dd of=in/huffman.tga bs=1 seek=2 conv=notrunc status=none
mkdir in/dir.png
touch in/empty.png

s=--settings-dir; S=s7
expect_failure "missing input" 1 "cannot read: no such file" fail/o.png apply "$plugin" in/none.png -o fail/o.png $s $S
expect_failure "input is a directory" 1 "cannot read" fail/o.png apply "$plugin" in/dir.png -o fail/o.png $s $S
expect_failure "empty file" 1 "empty file" fail/o.png apply "$plugin" in/empty.png -o fail/o.png $s $S
expect_failure "not an image" 1 "unsupported image format" fail/o.png apply "$plugin" in/text.png -o fail/o.png $s $S
expect_failure "corrupt PNG" 1 "corrupt PNG" fail/o.png apply "$plugin" in/sig_only.png -o fail/o.png $s $S
for f in rose.png rose.bmp rose.tga rose.jpg; do
  expect_failure "truncated ${f#*.}" 1 "truncated" fail/o.png apply "$plugin" in/cut_$f -o fail/o.png $s $S
done
expect_failure "truncated gif" 1 "truncated GIF data" fail/o.png apply "$plugin" in/cut_netscape.gif -o fail/o.png $s $S
expect_failure "Lab PSD is not read" 1 "PSD of colour mode 9 is not read" fail/o.png apply "$plugin" in/rose.psd -o fail/o.png $s $S
expect_failure "12-bit JPEG is not read" 1 "JPEG with other than 8-bit samples is not read" fail/o.png apply "$plugin" in/p12.jpg -o fail/o.png $s $S
expect_failure "Huffman TGA is not read" 1 "TGA with Huffman compression is not read" fail/o.png apply "$plugin" in/huffman.tga -o fail/o.png $s $S
expect_failure "header claims a huge image" 1 "too large" fail/o.png apply "$plugin" in/huge.bmp -o fail/o.png $s $S
expect_failure "header claims more than its data" 1 "far more than the" fail/o.png apply "$plugin" in/claims.bmp -o fail/o.png $s $S
expect_failure "too wide for the plug-in" 1 "too wide for the plug-in interface" fail/o.png apply "$plugin" in/wide.bmp -o fail/o.png $s $S
expect_failure "unsupported output" 1 "unsupported output format" fail/o.psd apply "$plugin" in/rose.png -o fail/o.psd $s $S
expect_failure "plug-in not found" 3 "not found" fail/o.png apply nowhere.dll in/rose.png -o fail/o.png $s $S
expect_failure "plug-in is not a DLL" 3 "is not a Windows DLL" fail/o.png apply in/text.png in/rose.png -o fail/o.png $s $S
expect_failure "plug-in is a program" 3 "is a program, not a DLL" fail/o.png apply "$bin/filterhost.exe" in/rose.png -o fail/o.png $s $S
if [ -f "$other_dll" ]; then
  expect_failure "plug-in of the other bitness" 3 "DLL and this filterhost is" fail/o.png apply "$other_dll" in/rose.png -o fail/o.png $s $S
fi
expect_failure "plug-in lacks FilterProc" 3 "has no FilterProc export" fail/o.png apply "$bin/faulty_no_filter_proc.dll" in/rose.png -o fail/o.png $s $S
expect_failure "info on a plug-in lacking an export" 3 "lacks an export" "" info "$bin/faulty_no_filter_proc.dll"
expect_failure "FilterProc returns 0" 1 "FilterProc returned 0" fail/o.png apply "$bin/faulty_refuse.dll" in/rose.png -o fail/o.png $s $S
expect_failure "plug-in crashes" 3 "the plug-in crashed" fail/o.png apply "$bin/faulty_crash.dll" in/rose.png -o fail/o.png $s $S
# The same while rows stream: the output has been started beside its target
# by then, and must not be left behind.
expect_failure "plug-in crashes while rows stream" 3 "the plug-in crashed" fail/o.png apply "$bin/faulty_crash.dll" in/tga_rose.tga -o fail/o.png $s $S
# A streamed file that ends a few rows short: the rows before have reached
# the encoder, and still no output is left.
"$im" -size 1500x2000 gradient:red-blue -compress None cut.tga && head -c -20000 cut.tga > in/cut_short.tga && rm cut.tga
expect_failure "streamed TGA cut short near its end" 1 "in/cut_short.tga: truncated TGA data" fail/o.png apply "$plugin" in/cut_short.tga -o fail/o.png $s $S
expect_failure "plug-in hands back half the rows" 1 "handed back 23 of 46 rows" fail/o.png apply "$bin/faulty_half_rows.dll" in/rose.png -o fail/o.png $s $S
expect_failure "plug-in asks for rows outside" 1 "outside the image" fail/o.png apply "$bin/faulty_out_of_range.dll" in/rose.png -o fail/o.png $s $S
expect_failure "missing settings dir" 2 "settings directory" fail/o.png apply "$plugin" in/rose.png -o fail/o.png $s nowhere
expect_failure "no output named" 2 "either -o OUTPUT or --out-dir" "" apply "$plugin" in/rose.png
expect_failure "-o with two inputs" 2 "-o takes a single input" fail/o.png apply "$plugin" in/rose.png in/logo.png -o fail/o.png
expect_failure "unknown option" 2 "unknown option '--frobnicate'" "" apply "$plugin" in/rose.png --frobnicate

err=$(env -u DISPLAY "${runner[@]}" "$bin/filterhost.exe" options "$plugin" --settings-dir s0 2>&1 >/dev/null); code=$?
if [ $code -eq 3 ] && printf '%s' "$err" | grep -q "needs a display" && [ "$(od -An -tx1 s0/zk_rev.dat | tr -d " \n")" = 000000000000000000000000 ]; then
  ok "options without a display: $err"
else bad "options without a display: $code $err"; fi

# An existing output is not replaced without --force; the input never is.
mkdir -p keep && cp in/logo.png keep/o.png
kept=$(sha256sum < keep/o.png)
expect_failure "existing output" 1 "exists (use --force" "" apply "$plugin" in/rose.png -o keep/o.png $s $S
[ "$(sha256sum < keep/o.png)" = "$kept" ] && ok "existing output untouched" || bad "existing output changed"
fh apply "$plugin" in/rose.png -o keep/o.png $s $S --force --quiet && [ "$(sha256sum < keep/o.png)" != "$kept" ] &&
  ok "--force replaces" || bad "--force did not replace"
cp in/rose.png self.png; self=$(sha256sum < self.png)
expect_failure "output is the input" 1 "is the input itself" "" apply "$plugin" self.png -o self.png $s $S --force
[ "$(sha256sum < self.png)" = "$self" ] && ok "input untouched" || bad "input changed"
[ -z "$(ls -A keep | grep -v '^o.png$')" ] && ok "no temporary files left" || bad "left: $(ls -A keep)"

# In a batch one bad file does not stop the others; the status says so.
mkdir -p batch
err=$(fh apply "$plugin" in/rose.png in/text.png in/logo.png --out-dir batch $s $S 2>&1 >/dev/null); code=$?
if [ $code -eq 1 ] && [ -f batch/rose.png ] && [ -f batch/logo.png ] && [ ! -e batch/text.png ] &&
   printf '%s' "$err" | grep -q "1 of 3 files failed"; then ok "batch goes on past a bad file"; else bad "batch: $code $err $(ls batch)"; fi

# info and --help.
info=$(fh info "$plugin")
printf '%s' "$info" | grep -q 'title: *Reverse' && printf '%s' "$info" | grep -q 'numbers: *1 10' &&
  ok "info" || bad "info: $info"
fh --help | grep -q 'usage:' && ok "--help" || bad "--help"
fh --version | grep -q '^filterhost ' && ok "--version" || bad "--version"

finish "filterhost"
