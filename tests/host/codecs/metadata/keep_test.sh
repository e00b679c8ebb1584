#!/usr/bin/env bash
# --keep LIST writes only the metadata blocks it names, where the output
# has a place for them, and --verbose names the others as not in --keep;
# an unknown name, or --keep beside --strip, is refused before anything
# is written. Each output read back by exiftool.
# Usage: keep_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"

make_fixtures() (
  set -e
  mkdir fx all
  write_settings all/zk_rev.dat 1 1 1
  "$im" -size 16x8 gradient:red-blue -strip -density 300 -units PixelsPerInch fx/photo.jpg
  exiftool -q -q -overwrite_original "-ICC_Profile<=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc" \
    -EXIF:Artist=Ann -XMP-dc:Title=t -IPTC:Keywords=k -Comment=hello fx/photo.jpg
)
must "make the fixtures" make_fixtures

# What of the blocks exiftool finds in FILE: "icc exif xmp iptc comment".
blocks() {
  local found=
  [ "$(exiftool -b -ICC_Profile "$1" 2>/dev/null | wc -c)" -gt 0 ] && found+="icc "
  [ -n "$(exiftool -s3 -EXIF:Artist "$1" 2>/dev/null)" ] && found+="exif "
  [ -n "$(exiftool -s3 -XMP-dc:Title "$1" 2>/dev/null)" ] && found+="xmp "
  [ -n "$(exiftool -s3 -IPTC:Keywords "$1" 2>/dev/null)" ] && found+="iptc "
  exiftool -s3 -Comment -PNG:Comment -IFD0:ImageDescription "$1" 2>/dev/null | grep -q hello && found+="comment "
  echo "${found% }"
}

# list, output suffix, the blocks the output must hold, what --verbose must say
cases=(
  "icc|jpg|icc|EXIF, XMP, IPTC/Photoshop data, comments, resolution dropped (not in --keep)"
  "icc,exif|png|icc exif|XMP, IPTC/Photoshop data, comments, resolution dropped (not in --keep)"
  "exif,xmp,iptc,comment|tif|exif xmp iptc comment|ICC profile, resolution dropped (not in --keep)"
  "icc,exif,xmp,iptc,comment,resolution|jpg|icc exif xmp iptc comment|all written"
  "icc,xmp|bmp|icc|EXIF, IPTC/Photoshop data, comments, resolution dropped (not in --keep), XMP dropped (no place in BMP)"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r list suffix want said <<< "$entry"
  out="keep_${list//,/_}.$suffix"
  line=$(fh apply "$plugin" fx/photo.jpg -o "$out" --settings-dir all --quiet --keep "$list" --verbose | tr -d '\r')
  if [ ! -f "$out" ]; then bad "--keep $list -> $suffix: no output ($line)"; continue; fi
  got=$(blocks "$out")
  [ "$got" = "$want" ] && ok "--keep $list -> $suffix holds $want" || bad "--keep $list -> $suffix holds '$got', not '$want'"
  case $line in
    *"-> $said") ok "--keep $list -> $suffix: --verbose says $said" ;;
    *) bad "--keep $list -> $suffix: --verbose says '${line#*-> }', not '$said'" ;;
  esac
done

# Refused before anything is written: one line, status 2, no output.
for args in "--keep icc,bogus" "--keep icc --strip" "--keep"; do
  rm -f refused.jpg
  # shellcheck disable=SC2086
  err=$(fh apply "$plugin" fx/photo.jpg -o refused.jpg --settings-dir all $args 2>&1 >/dev/null); code=$?
  if [ $code -eq 2 ] && [ ! -e refused.jpg ] && [ "$(printf '%s\n' "$err" | grep -c .)" -eq 1 ]; then
    ok "$args refused: $err"
  else
    bad "$args: status $code, output $([ -e refused.jpg ] && echo written || echo none): $err"
  fi
done

finish keep_test
