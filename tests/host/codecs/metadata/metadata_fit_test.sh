#!/usr/bin/env bash
# The profile decides the colour model, and what --verbose says an output
# keeps is what the output holds: an RGB, a grey and a CMYK profile, beside
# EXIF and XMP, on colour and on grey pixels, into every written format
# that has a place for a profile (and GIF, which has none), whole-image and
# streamed, each output read back by exiftool and ImageMagick.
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
  "rgb_greyalpha.png $icc/compatibleWithAdobeRGB1998.icc"
  "grey_grey.png $icc/Gray.icc"
  "grey_greythencolour.png $icc/Gray.icc"
)

make_fixtures() (
  set -e
  mkdir fx all red
  write_settings all/zk_rev.dat 1 1 1
  write_settings red/zk_rev.dat 1 0 0
  "$im" -size 16x8 gradient:red-blue -strip fx/colour.png
  # A grey PNG; an RGB PNG with alpha whose pixels happen to be grey; an
  # RGB PNG whose rows are grey down to a late one of colour (a streamed
  # output cannot know before its last rows that they are not all grey).
  "$im" -size 16x8 gradient:white-black -colorspace Gray -strip fx/grey.png
  "$im" -size 16x8 gradient:white-black \( -size 16x8 gradient:black-white \) -alpha off -compose copy-opacity \
    -composite -strip PNG32:fx/greyalpha.png
  "$im" \( -size 16x40 gradient:white-black \) \( -size 16x1 xc:red \) -append -strip PNG24:fx/greythencolour.png
  local entry name profile
  for entry in "${sources[@]}"; do
    read -r name profile <<< "$entry"
    cp "fx/${name#*_}" "fx/$name"
    exiftool -q -q -overwrite_original "-ICC_Profile<=$profile" -EXIF:Artist=Ann -XMP-dc:Title=t "fx/$name"
  done
  [ "$(exiftool -s -s -s -ColorType fx/rgb_greyalpha.png)" = "RGB with Alpha" ]
  [ "$(exiftool -s -s -s -ColorType fx/grey_greythencolour.png)" = RGB ]
)
must "make the fixtures" make_fixtures

# ImageMagick's name for the colour model an output holds: gray, graya,
# srgb or srgba.
model() { /usr/bin/identify -format '%[channels]' "$1" 2>/dev/null; }
profile_bytes() { exiftool -b -ICC_Profile "$1" 2>/dev/null | wc -c; }
# apply SETTINGS INPUT OUTPUT [ENV...]: the --verbose line.
apply() {
  local settings=$1 input=$2 output=$3
  shift 3
  env "$@" "${runner[@]}" "$bin/filterhost.exe" apply "$plugin" "$input" -o "$output" --settings-dir "$settings" \
    --quiet --force --verbose | tr -d '\r'
}

# --- every source into every format: --verbose against the output.
for entry in "${sources[@]}"; do
  read -r name profile <<< "$entry"
  for suffix in png jpg bmp tif webp gif; do
    # GIF refuses partly transparent pixels.
    [[ $name == *alpha* && $suffix == gif ]] && continue
    out=${name%.png}.$suffix
    line=$(apply all "fx/$name" "$out")
    if [ ! -f "$out" ]; then bad "$name -> $suffix: no output ($line)"; continue; fi
    case ${line#*-> } in
      *"ICC profile dropped"* | *"ICC profile, "*"dropped"*) said=dropped ;;
      *) said=kept ;;
    esac
    held=$([ "$(profile_bytes "$out")" -gt 0 ] && echo kept || echo dropped)
    [ "$said" = "$held" ] && ok "$name -> $suffix: profile $held, as --verbose says" ||
      bad "$name -> $suffix: --verbose says $said, the output has $held ($line)"
  done
done

# --- the profile decides the colour model: an RGB profile keeps grey
# pixels RGB wherever the format holds RGB; a grey one keeps them grey
# where the format holds grey (PNG, JPEG, TIFF), and goes, with the reason,
# where it cannot (BMP, WebP) or where the filter made colour of grey.
# Each whole-image and streamed, which must give the same bytes.
# settings source output model profile(the bytes kept, or the reason it went)
cases=(
  "all rgb_grey.png          png  srgb  kept"
  "all rgb_grey.png          jpg  srgb  kept"
  "all rgb_grey.png          tif  srgb  kept"
  "all rgb_greyalpha.png     png  srgba kept"
  "all rgb_greyalpha.png     jpg  srgb  kept"
  "all rgb_greyalpha.png     tif  srgba kept"
  "all rgb_greyalpha.png     webp srgba kept"
  "all grey_grey.png         png  gray  kept"
  "all grey_grey.png         jpg  gray  kept"
  "all grey_grey.png         tif  gray  kept"
  "all grey_grey.png         bmp  srgb  grey_profile_on_RGB_output"
  "all grey_grey.png         webp srgb  grey_profile_on_RGB_output"
  "red grey_grey.png         png  srgb  grey_profile_on_colour_pixels"
  "red grey_grey.png         jpg  srgb  grey_profile_on_colour_pixels"
  "red grey_grey.png         tif  srgb  grey_profile_on_colour_pixels"
  "all grey_greythencolour.png jpg srgb grey_profile_on_colour_pixels"
  "all grey_greythencolour.png tif srgb grey_profile_on_colour_pixels"
  "all grey_colour.png       png  srgb  grey_profile_on_colour_pixels"
  "all cmyk_colour.png       jpg  srgb  CMYK_profile_on_RGB_output"
)
for c in "${cases[@]}"; do
  read -r settings name suffix want_model want_profile <<< "$c"
  read -r _ profile <<< "$(printf '%s\n' "${sources[@]}" | grep "^$name ")"
  what="$name -> $suffix"
  [ "$settings" = red ] && what+=" (filtered to colour)"
  whole=model_${settings}_${name%.png}.$suffix streamed=streamed_${settings}_${name%.png}.$suffix
  line=$(apply "$settings" "fx/$name" "$whole")
  streamed_line=$(apply "$settings" "fx/$name" "$streamed" FILTERHOST_STREAM_ABOVE_PIXELS=0)
  got_model=$(model "$whole")
  if [ "$want_profile" = kept ]; then
    exiftool -b -ICC_Profile "$whole" | cmp -s - "$profile" && got_profile=kept || got_profile="$(profile_bytes "$whole") bytes"
    [[ $line == *"ICC profile"*"dropped"* ]] && got_profile="said dropped"
  else
    reason=${want_profile//_/ }
    [ "$(profile_bytes "$whole")" -eq 0 ] && [[ $line == *"ICC profile dropped ($reason)"* ]] &&
      got_profile=$want_profile || got_profile="'$line', $(profile_bytes "$whole") bytes"
  fi
  [ "$got_model" = "$want_model" ] && [ "$got_profile" = "$want_profile" ] &&
    ok "$what: $got_model, profile ${want_profile//_/ }" ||
    bad "$what: $got_model (not $want_model), profile $got_profile (not $want_profile)"
  cmp -s "$whole" "$streamed" && [ "$line" = "$streamed_line" ] && ok "$what: streamed, the same bytes and line" ||
    bad "$what: streamed differs ($(model "$streamed"), '$streamed_line')"
done

# --- libvips, which keeps the profile and the colour model of each of
# these, agrees where the format holds the profile's model.
for c in "rgb_greyalpha.png png" "rgb_greyalpha.png jpg" "rgb_greyalpha.png tif" "rgb_greyalpha.png webp" \
         "grey_grey.png png" "grey_grey.png jpg" "grey_grey.png tif"; do
  read -r name suffix <<< "$c"
  vips copy "fx/$name" "vips_${name%.png}.$suffix" 2>/dev/null
  ours=model_all_${name%.png}.$suffix
  [ "$(model "$ours")" = "$(model "vips_${name%.png}.$suffix")" ] &&
    [ "$(exiftool -b -ICC_Profile "$ours" | sha256sum)" = "$(exiftool -b -ICC_Profile "vips_${name%.png}.$suffix" | sha256sum)" ] &&
    ok "$name -> $suffix: model and profile as libvips writes them" ||
    bad "$name -> $suffix: $(model "$ours") against libvips's $(model "vips_${name%.png}.$suffix")"
done

finish metadata_fit_test
