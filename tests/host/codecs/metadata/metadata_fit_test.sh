#!/usr/bin/env bash
# What --verbose says an output keeps is what the output holds: an RGB,
# a grey and a CMYK profile, beside EXIF and XMP, on colour and on grey
# pixels, into every written format that has a place for a profile (and
# GIF, which has none), each output read back by exiftool.
# Usage: metadata_fit_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
icc=/usr/share/color/icc

# source, the profile it carries
sources=(
  "rgb_colour.png $icc/compatibleWithAdobeRGB1998.icc"
  "grey_colour.png $icc/Gray.icc"
  "cmyk_colour.png $icc/ghostscript/default_cmyk.icc"
  "rgb_grey.png $icc/compatibleWithAdobeRGB1998.icc"
  "grey_grey.png $icc/Gray.icc"
)

make_fixtures() (
  set -e
  mkdir fx all
  write_settings all/zk_rev.dat 1 1 1
  "$im" -size 16x8 gradient:red-blue -strip fx/colour.png
  "$im" -size 16x8 gradient:white-black -colorspace Gray -strip fx/grey.png
  local entry name profile
  for entry in "${sources[@]}"; do
    read -r name profile <<< "$entry"
    cp "fx/${name#*_}" "fx/$name"
    exiftool -q -q -overwrite_original "-ICC_Profile<=$profile" -EXIF:Artist=Ann -XMP-dc:Title=t "fx/$name"
  done
)
must "make the fixtures" make_fixtures

for entry in "${sources[@]}"; do
  read -r name profile <<< "$entry"
  for suffix in png jpg bmp tif webp gif; do
    out=${name%.png}.$suffix
    line=$(fh apply "$plugin" "fx/$name" -o "$out" --settings-dir all --quiet --force --verbose | tr -d '\r')
    if [ ! -f "$out" ]; then bad "$name -> $suffix: no output ($line)"; continue; fi
    written=$(exiftool -b -ICC_Profile "$out" 2>/dev/null | wc -c)
    case ${line#*-> } in
      *"ICC profile dropped"* | *"ICC profile, "*"dropped"*) said=dropped ;;
      *) said=kept ;;
    esac
    held=$([ "$written" -gt 0 ] && echo kept || echo dropped)
    [ "$said" = "$held" ] && ok "$name -> $suffix: profile $held, as --verbose says" ||
      bad "$name -> $suffix: --verbose says $said, the output has $held ($line)"
  done
done

finish metadata_fit_test
