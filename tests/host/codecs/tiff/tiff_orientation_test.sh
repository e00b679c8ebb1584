#!/usr/bin/env bash
# A photo's Orientation and camera through TIFF, end to end under Wine:
# JPEG, PNG, WebP, HEIF and TIFF files whose EXIF (a TIFF's own directory)
# says Orientation 1 to 8, Make, Model and, in the EXIF directory, ISO,
# written as TIFF, JPEG, PNG and WebP and read back by exiftool; a BigTIFF
# whose EXIF directory is behind a 64-bit pointer; and the --verbose line
# of TIFF output, which names what of the EXIF a TIFF page cannot hold.
# Usage: tiff_orientation_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
mkdir -p src out s
tag() { exiftool -q -q -overwrite_original "$@"; }
# The fields of each file in a folder, a line each: name, then values.
fields_of() { exiftool -q -T -n -f -FileName "${@:2}" "$1" 2>/dev/null | sort; }
# The --verbose line of one conversion.
verbose_line() { fh apply "$plugin" "$1" -o "$2" --settings-dir s --force --verbose 2>&1 | tr -d '\r' | grep -F "$(basename "$1"):"; }

# --- every source format to every output, orientations 1 to 8
make_sources() {
  set -e
  local o
  for o in 1 2 3 4 5 6 7 8; do
    "$im" rose: -quality 90 src/jpg_o$o.jpg
    "$im" rose: src/png_o$o.png
    "$im" rose: -define webp:lossless=true src/webp_o$o.webp
    "$im" rose: -compress LZW src/tif_o$o.tif
    for file in src/*_o$o.*; do
      tag -Orientation#=$o -Make="Maker $o" -Model="Model $o" -ISO=$((100 * o)) "$file"
    done
  done
}
must "make the sources" make_sources
# HEIF: heif-enc carries the JPEG's EXIF over as it is (no irot), and the
# reader sets its Orientation to 1, since a HEIF is shown as its irot and
# imir boxes say (heif_codec.cpp): its outputs say 1, with the camera kept.
heif=0
for o in 1 2 3 4 5 6 7 8; do
  heif-enc -q 90 src/jpg_o$o.jpg -o src/heic_o$o.heic >/dev/null 2>&1 || break
  [ "$(exiftool -s3 -Make src/heic_o$o.heic)" = "Maker $o" ] || break
  heif=$((heif + 1))
done
[ $heif -eq 8 ] && ok "HEIF sources made by heif-enc, with EXIF" ||
  { bad "heif-enc made no HEIF with EXIF"; rm -f src/*.heic; }

# Four conversions at a time: each is a Wine process of its own.
pending=0
for input in src/*; do
  name=$(basename "${input%.*}")
  for output in tif jpg png webp; do
    fh apply "$plugin" "$input" -o out/$name.$output --settings-dir s --quiet ||
      echo "$input -> $output" >>failures &
    pending=$((pending + 1))
    [ $((pending % 4)) -eq 0 ] && wait
  done
done
wait
[ ! -s failures ] && ok "every conversion ran" || bad "filterhost failed: $(tr '\n' ' ' <failures)"

wanted=$(
  for input in src/*; do
    name=$(basename "${input%.*}") o=${name#*_o}
    orientation=$o
    [ "${name%_o*}" = heic ] && orientation=1
    for output in tif jpg png webp; do printf '%s\t%s\tMaker %s\tModel %s\t%s\n' "$name.$output" $orientation $o $o $((100 * o)); done
  done | sort
)
got=$(fields_of out -Orientation -Make -Model -ISO)
differences=$(diff <(echo "$wanted") <(echo "$got") | grep '^[<>]')
[ -z "$differences" ] && ok "Orientation, Make, Model and ISO kept: $(echo "$got" | wc -l) outputs of $(ls src | wc -l) sources" ||
  bad "outputs differ (< wanted, > got):
$differences"
warnings=$(exiftool -q -s3 -Warning out/*.tif)
[ -z "$warnings" ] && ok "TIFF outputs without exiftool warnings" || bad "exiftool warns: $warnings"

# Streamed, row by row: the same tags, into TIFF and out of it.
mkdir -p streamed
FILTERHOST_STREAM_ABOVE_PIXELS=0 fh apply "$plugin" src/jpg_o6.jpg -o streamed/jpg_o6.tif --settings-dir s --quiet &&
  FILTERHOST_STREAM_ABOVE_PIXELS=0 fh apply "$plugin" src/tif_o7.tif -o streamed/tif_o7.jpg --settings-dir s --quiet ||
  bad "streamed conversions failed"
got=$(fields_of streamed -Orientation -Make -ISO | tr '\t\n' ' |')
[ "$got" = "jpg_o6.tif 6 Maker 6 600|tif_o7.jpg 7 Maker 7 700|" ] && ok "streamed: $got" || bad "streamed: '$got'"

# --- a TIFF's own tags and no EXIF directory: Orientation 6 and Make make a
# small EXIF block for JPEG, PNG and WebP; a plain TIFF (Orientation 1,
# as ImageMagick writes it) makes none.
"$im" rose: -compress LZW src2_own.tif && tiffset -s 274 6 src2_own.tif && tiffset -s 271 "Own maker" src2_own.tif
"$im" rose: -compress LZW src2_plain.tif
# A big-endian BigTIFF, and two pages of their own orientations.
"$im" rose: -endian MSB TIFF64:src2_msb.tif && tiffset -s 274 3 src2_msb.tif && tiffset -s 271 "MSB maker" src2_msb.tif
tiffcp src/tif_o5.tif src/tif_o2.tif src2_pages.tif
mkdir -p out2
for input in src2_own.tif src2_plain.tif src2_msb.tif src2_pages.tif; do
  for output in tif jpg png webp; do
    fh apply "$plugin" $input -o out2/${input%.tif}.$output --settings-dir s --quiet || bad "$input -> $output failed"
  done
done
got=$(fields_of out2 -Orientation -Make | grep -v pages | tr '\t\n' ' |')
wanted="src2_msb.jpg 3 MSB maker|src2_msb.png 3 MSB maker|src2_msb.tif 3 MSB maker|src2_msb.webp 3 MSB maker|"
wanted+="src2_own.jpg 6 Own maker|src2_own.png 6 Own maker|src2_own.tif 6 Own maker|src2_own.webp 6 Own maker|"
wanted+="src2_plain.jpg - -|src2_plain.png - -|src2_plain.tif 1 -|src2_plain.webp - -|"
[ "$got" = "$wanted" ] && ok "a TIFF's own Orientation and Make carried; none made up: $got" ||
  bad "a TIFF's own tags: '$got', not '$wanted'"
got=$(exiftool -s3 -n -IFD0:Orientation -IFD0:Make -IFD1:Orientation -IFD1:Make out2/src2_pages.tif | tr '\n' '|')
[ "$got" = "5|Maker 5|2|Maker 2|" ] && ok "each page its own: $got" || bad "two pages: '$got'"

# --- BigTIFF: its own Orientation and Make, and an EXIF directory behind a
# pointer of BigTIFF's 64-bit IFD8 type, with ISO and DateTimeOriginal
# (whose value lies outside its 20-byte entry) and a LONG8 value, which
# classic TIFF has no type for and is left out.
python3 - src3_big.tif <<'PY'
import struct, subprocess, sys
w, h = 70, 46
pixels = subprocess.run(['/usr/bin/convert', 'rose:', '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
def directory(at, entries, values_at):
    # entries: (tag, type, count, raw value bytes); values over 8 bytes go to values_at
    out, extra = struct.pack('<Q', len(entries)), b''
    for tag, kind, count, raw in entries:
        if len(raw) <= 8:
            value = raw.ljust(8, b'\0')
        else:
            value = struct.pack('<Q', values_at + len(extra)); extra += raw
        out += struct.pack('<HHQ', tag, kind, count) + value
    return out + struct.pack('<Q', 0), extra
head = 16
ifd0_at = head + len(pixels)
make = b'Big maker\0'
first = [(256, 3, 1, struct.pack('<H', w)), (257, 3, 1, struct.pack('<H', h)), (258, 3, 3, struct.pack('<HHH', 8, 8, 8)),
         (259, 3, 1, struct.pack('<H', 1)), (262, 3, 1, struct.pack('<H', 2)), (271, 2, len(make), make),
         (273, 4, 1, struct.pack('<I', head)), (274, 3, 1, struct.pack('<H', 6)), (277, 3, 1, struct.pack('<H', 3)),
         (278, 3, 1, struct.pack('<H', h)), (279, 4, 1, struct.pack('<I', len(pixels))), (34665, 18, 1, b'')]
size0 = 8 + 20 * len(first) + 8
exif_at = ifd0_at + size0 + len(make)
first[-1] = (34665, 18, 1, struct.pack('<Q', exif_at))
ifd0, extra0 = directory(ifd0_at, first, ifd0_at + size0)
date = b'2020:02:03 04:05:06\0'
exif_entries = [(0x8827, 3, 1, struct.pack('<H', 640)), (0x9003, 2, len(date), date), (0xa420, 16, 1, struct.pack('<Q', 7))]
exif, extra1 = directory(exif_at, exif_entries, exif_at + 8 + 20 * len(exif_entries) + 8)
data = b'II' + struct.pack('<HHHQ', 43, 8, 0, ifd0_at) + pixels + ifd0 + extra0 + exif + extra1
open(sys.argv[1], 'wb').write(data)
PY
[ "$(exiftool -s3 -ISO src3_big.tif)" = 640 ] && ok "BigTIFF fixture made" || bad "BigTIFF fixture: exiftool reads no ISO"
mkdir -p out3
for output in tif jpg png webp; do
  fh apply "$plugin" src3_big.tif -o out3/big.$output --settings-dir s --quiet || bad "BigTIFF -> $output failed"
done
got=$(fields_of out3 -Orientation -Make -ISO -DateTimeOriginal | tr '\t\n' ' |')
wanted=
for output in jpg png tif webp; do wanted+="big.$output 6 Big maker 640 2020:02:03 04:05:06|"; done
[ "$got" = "$wanted" ] && ok "BigTIFF's Orientation, Make and EXIF directory carried" || bad "BigTIFF: '$got', not '$wanted'"
"$im" src3_big.tif -negate big_negated.png
[ "$(/usr/bin/compare -metric AE big_negated.png out3/big.png null: 2>&1)" = 0 ] &&
  ok "BigTIFF's pixels read" || bad "BigTIFF's pixels differ from ImageMagick's inversion"

# --- --verbose for TIFF output: "all written" only when it is
line=$(verbose_line src/jpg_o6.jpg out/v.tif)
[[ $line == *"EXIF "*" -> all written" ]] && ok "all of it fits: $line" || bad "all of it fits, yet: $line"
"$im" rose: -resize 25% thumb.jpg
cp src/jpg_o6.jpg more.jpg && tag -XPComment="a Windows comment" "-ThumbnailImage<=thumb.jpg" more.jpg
line=$(verbose_line more.jpg out/more.tif)
[[ $line == *"-> EXIF XPComment, EXIF thumbnail dropped (no place in TIFF)" ]] && ok "what TIFF cannot hold named: $line" ||
  bad "what TIFF cannot hold: $line"
got=$(exiftool -s3 -n -f -Orientation -Make -XPComment -ThumbnailLength out/more.tif | tr '\n' '|')
[ "$got" = "6|Maker 6|-|-|" ] && ok "and truly left out: $got" || bad "TIFF with XPComment and thumbnail: $got"
line=$(verbose_line more.jpg out/more.jpg)
[[ $line == *" -> all written" ]] && [ "$(exiftool -s3 -XPComment out/more.jpg)" = "a Windows comment" ] &&
  ok "JPEG holds them: $line" || bad "JPEG output: $line"
# A comment takes TIFF's ImageDescription before the EXIF's own.
"$im" rose: -set comment "the comment" described.jpg && tag -ImageDescription="the camera's words" described.jpg
line=$(verbose_line described.jpg out/described.tif)
[[ $line == *"EXIF ImageDescription dropped (the comment holds TIFF's ImageDescription)" ]] &&
  [ "$(exiftool -s3 -ImageDescription out/described.tif)" = "the comment" ] && ok "two descriptions: $line" ||
  bad "two descriptions: $line"
# The image's own resolution (JFIF's) is written; an EXIF one that differs
# is named; without JFIF, EXIF's is written.
"$im" rose: -density 72 -units PixelsPerInch dense.jpg && tag -IFD0:XResolution=300 -IFD0:YResolution=300 -IFD0:ResolutionUnit=inches dense.jpg
cp dense.jpg exif_dense.jpg && tag -JFIF:all= exif_dense.jpg
line=$(verbose_line dense.jpg out/dense.tif)
[[ $line == *"EXIF resolution dropped (the image's own is written)" ]] && [ "$(exiftool -s3 -XResolution out/dense.tif)" = 72 ] &&
  ok "two resolutions: $line" || bad "two resolutions: $line, $(exiftool -s3 -XResolution out/dense.tif)"
line=$(verbose_line exif_dense.jpg out/exif_dense.tif)
got=$(exiftool -s3 -XResolution -YResolution -ResolutionUnit out/exif_dense.tif | tr '\n' ' ')
[[ $line == *" -> all written" ]] && [ "$got" = "300 300 inches " ] && ok "EXIF's resolution alone: $got" ||
  bad "EXIF's resolution alone: $line, $got"

finish "tiff orientation"
