#!/usr/bin/env bash
# Netpbm in filterhost, end to end under Wine: every kind ImageMagick writes
# (plain and raw PBM, PGM and PPM, 8- and 16-bit, PAM of each tuple type)
# inverted against ImageMagick's own inversion; PPM, PGM and PAM output read
# back by ImageMagick as the PNG output's pixels (grey and alpha in PAM, the
# PGM and PPM warnings); a file of two images as two pages; crafted headers
# refused in one line with no output.
# Usage: netpbm_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"

make_fixtures() {
  set -e
  mkdir -p in src
  "$im" rose: src/rose.png
  "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite src/alpha.png
  "$im" src/rose.png in/raw.ppm
  "$im" src/rose.png -compress none in/plain.ppm
  "$im" src/rose.png -depth 16 in/deep.ppm
  "$im" src/rose.png -colorspace gray in/raw.pgm
  "$im" src/rose.png -colorspace gray -compress none in/plain.pgm
  "$im" src/rose.png -colorspace gray -depth 16 in/deep.pgm
  "$im" src/rose.png -monochrome in/raw.pbm
  "$im" src/rose.png -monochrome -compress none in/plain.pbm
  "$im" src/alpha.png in/rgb_alpha.pam
  "$im" src/alpha.png -depth 16 in/rgb_alpha16.pam
  "$im" src/rose.png -define pam:format=RGB in/rgb.pam
  "$im" src/rose.png -colorspace gray -define pam:format=GRAYSCALE in/grey.pam
  "$im" src/alpha.png -colorspace gray -define pam:format=GRAYSCALE_ALPHA in/grey_alpha.pam
  "$im" src/rose.png -monochrome -define pam:format=BLACKANDWHITE in/bw.pam
}
must "make the Netpbm fixtures" make_fixtures

# --- read: each inverted, written as PNG, against ImageMagick's -negate
# (8-bit samples, and 16-bit ones that are 8-bit ones widened, so its
# levels are the nearest ones too).
mkdir -p out s7
write_settings s7/zk_rev.dat 1 1 1
for input in in/*; do
  name=$(basename "$input")
  fh apply "$plugin" "$input" -o "out/$name.png" --settings-dir s7 --quiet || { bad "$name: filterhost failed"; continue; }
  case $name in
    deep.pgm)  # grey made from colour: 16-bit samples that are not 8-bit ones widened
      "$im" "$input" -depth 16 -endian LSB rgba:- | python3 "$support/nearest_levels.py" RGB >ref.rgba
      [ "$("$im" "out/$name.png" -depth 8 rgba:- | sha256sum)" = "$(sha256sum <ref.rgba)" ] \
        && ok "$name at the nearest levels, inverted" || bad "$name not at the nearest levels" ;;
    *)
      "$im" "$input" -channel RGB -negate +channel ref.png
      [ "$(pixels "out/$name.png")" = "$(pixels ref.png)" ] && ok "$name agrees with ImageMagick" \
        || bad "$name differs from ImageMagick -negate" ;;
  esac
done

# --- written: read back by ImageMagick as the PNG output's pixels.
header() { head -c 2 "$1"; }
for name in rgb_alpha.pam raw.ppm raw.pgm; do
  for ext in ppm pgm pam; do
    out=out/$name.$ext
    err=$(fh apply "$plugin" "in/$name" -o "$out" --settings-dir s7 2>&1 >/dev/null)
    [ -f "$out" ] || { bad "$name: no .$ext output ($err)"; continue; }
    want=$(case $ext in ppm) echo P6 ;; pgm) echo P5 ;; pam) echo P7 ;; esac)
    [ "$(header "$out")" = "$want" ] || bad "$name.$ext starts $(header "$out"), not $want"
    if [ $ext = pgm ] && [ $name != raw.pgm ]; then
      # Colour made grey by ppmtopgm's weights, which ImageMagick's Rec601Luma are.
      "$im" "out/$name.png" -alpha off -grayscale Rec601Luma ref.png
      printf '%s' "$err" | grep -q "colour made grey" || bad "$name.pgm: no warning of the grey ($err)"
    else
      "$im" "out/$name.png" $( [ $ext = pam ] || echo -alpha off ) ref.png
    fi
    # Each channel within one level (Rec601Luma rounds its own way), exactly where nothing is made grey.
    diff=$("$im" "$out" ref.png -alpha off -compose difference -composite -format '%[fx:maxima*255]' info: 2>&1)
    limit=0; [ $ext = pgm ] && [ $name != raw.pgm ] && limit=1
    if [ -n "$diff" ] && awk "BEGIN{exit !($diff <= $limit)}"; then ok "$name.$ext read back (largest difference $diff)"
    else bad "$name.$ext differs from the PNG output ($diff)"; fi
    case $name.$ext in
      rgb_alpha.pam.pam)
        [ "$(pixels "$out")" = "$(pixels "out/$name.png")" ] && ok "PAM keeps the alpha" || bad "PAM lost the alpha"
        grep -aq "^TUPLTYPE RGB_ALPHA$" "$out" && ok "PAM of RGB_ALPHA" || bad "PAM tuple type: $(grep -a TUPLTYPE "$out")" ;;
      rgb_alpha.pam.ppm)
        printf '%s' "$err" | grep -q "alpha left out: PPM holds none" && ok "PPM says the alpha is left out" \
          || bad "PPM: no alpha warning ($err)" ;;
      raw.pgm.pam)
        grep -aq "^TUPLTYPE GRAYSCALE$" "$out" && ok "grey pixels: a GRAYSCALE PAM" \
          || bad "grey PAM tuple type: $(grep -a TUPLTYPE "$out")" ;;
    esac
  done
done

# --- two images in one file: two pages, each its own size.
{ "$im" src/rose.png ppm:-; "$im" src/rose.png -resize 20x10! -colorspace gray pgm:-; } >pages.ppm
fh apply "$plugin" pages.ppm -o out/pages.tif --settings-dir s7 --quiet
[ "$(identify -format '%wx%h ' out/pages.tif 2>/dev/null)" = "70x46 20x10 " ] && ok "two images: two pages" \
  || bad "two images gave $(identify -format '%wx%h ' out/pages.tif 2>&1)"
err=$(fh apply "$plugin" pages.ppm -o out/pages.png --settings-dir s7 2>&1 >/dev/null)
printf '%s' "$err" | grep -q "1 more frame left out" && ok "PNG of two images warns" || bad "no warning: $err"

# --- refused
mkdir -p bad
printf 'P6\n70 46\n0\n' >bad/maxval0.ppm
printf 'P5\n70 46\n70000\n' >bad/maxval.pgm
printf 'P6\n70 46\n255\nshort' >bad/short.ppm
printf 'P4\n3000 3000\n0123456789' >bad/claims.pbm
printf 'P6\n60000 60000\n255\n' >bad/vast.ppm
printf 'P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n0123456789abcdef' >bad/cmyk.pam
printf 'P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\n' >bad/noend.pam
printf 'P2\n2 1\n9\n3 10\n' >bad/above.pgm
expect_refusal "maxval 0" "corrupt PPM header (maxval 0)" bad/maxval0.ppm
expect_refusal "maxval 70000" "corrupt PGM header (maxval 70000)" bad/maxval.pgm
expect_refusal "pixels cut short" "truncated PPM data" bad/short.ppm
expect_refusal "claims more than the file holds" "far more than the" bad/claims.pbm
expect_refusal "vast" "too large" bad/vast.ppm
expect_refusal "tuple type not read" "tuple type CMYK is not read" bad/cmyk.pam
expect_refusal "no ENDHDR" "truncated PAM data" bad/noend.pam
expect_refusal "sample above maxval" "sample above maxval" bad/above.pgm

finish "netpbm"
