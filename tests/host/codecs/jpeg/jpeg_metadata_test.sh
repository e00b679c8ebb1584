#!/usr/bin/env bash
# filterhost writing JPEG to JPEG under Wine: every metadata block a photo
# carries comes back as the bytes it was (written by ImageMagick and
# exiftool, read back by exiftool), a profile that no longer describes the
# pixels is dropped, the output is coded with the input's quantisation
# tables and subsampling unless --quality is given, and crafted metadata
# segments leave the block out or fail the file cleanly.
# Usage: jpeg_metadata_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
icc=/usr/share/color/icc

mkdir s && write_settings s/zk_rev.dat 1 1 1

# Apply with the settings in s/.
apply_s() { fh apply "$plugin" "$@" --settings-dir s --quiet --force; }
block() { exiftool -b "-$1" "$2" 2>/dev/null | sha256sum | cut -c1-16; }
block_bytes() { exiftool -b "-$1" "$2" | wc -c; }
# The quantisation tables and each component's sampling and table, as
# libjpeg's djpeg reads them.
coding() { djpeg -verbose -verbose "$1" 2>&1 >/dev/null | sed -n '/^Define Quant/,/^Start Of Frame/p;/^    Component [0-9]: [0-9]hx/p' | grep -v '^Start'; }
# The metadata segments in file order: JFIF, e1, e2, ed, COM.
markers() {
  djpeg -verbose -verbose "$1" 2>&1 >/dev/null |
    sed -n 's/^JFIF APP0.*/JFIF/p;s/^Miscellaneous marker 0x\(e[0-9a-f]\).*/\1/p;s/^Comment.*/COM/p' | tr '\n' ' '
}

# --- fixtures
# An ICC profile too large for one APP2 segment: sRGB's with padding after
# its tags, its header's size field saying so.
padded_profile() {
  cp "$icc/sRGB.icc" big.icc
  head -c $((150000 - $(stat -c %s big.icc))) /dev/zero >> big.icc
  printf '\x00\x02\x49\xf0' | dd of=big.icc conv=notrunc status=none   # 150000
}
make_fixtures() (
  set -e
  "$im" wizard: -resize 200% -quality 85 -profile "$icc/compatibleWithAdobeRGB1998.icc" \
    -density 300 -units PixelsPerInch -set comment "made for the metadata test" photo.jpg
  exiftool -q -overwrite_original -n -Orientation=6 -Make=Canon "-Model=EOS R" \
    "-DateTimeOriginal=2024:01:02 03:04:05" -GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 \
    -GPSLongitudeRef=E "-XMP-dc:Title=a title" -IPTC:Keywords=tower -IPTC:City=Paris photo.jpg
  padded_profile
  "$im" rose: -resize 400% -quality 90 big_profile.jpg
  exiftool -q -overwrite_original "-ICC_Profile<=big.icc" -Make=Canon big_profile.jpg
  "$im" wizard: -resize 50% -colorspace CMYK -quality 90 -profile "$icc/ghostscript/default_cmyk.icc" cmyk.jpg
  "$im" granite: -resize 300% -colorspace Gray -quality 90 -profile "$icc/Gray.icc" grey.jpg
  "$im" rose: -resize 300% -quality 75 -sampling-factor 2x2 q75_420.jpg
  "$im" rose: -resize 300% -quality 88 -sampling-factor 2x1 q88_422.jpg
  "$im" rose: -resize 300% -quality 96 -sampling-factor 1x1 q96_444.jpg
  # Tables that no quality number gives: reusing them is the only way to
  # get them back.
  { printf '%s ' $(seq 3 66); echo; printf '%s ' $(seq 70 -1 7); echo; } > tables.txt
  "$im" rose: -resize 300% ppm:- | cjpeg -qtables tables.txt -qslots 0,1,1 -sample 2x1 > custom.jpg
)
must "make the fixture images" make_fixtures

# --- a photo's every block, kept byte for byte
must "filter the photo" apply_s photo.jpg -o photo_out.jpg
for tag in ICC_Profile EXIF XMP IPTC Comment; do
  if [ "$(block_bytes "$tag" photo.jpg)" -gt 0 ] && [ "$(block "$tag" photo_out.jpg)" = "$(block "$tag" photo.jpg)" ]; then
    ok "photo: $tag kept byte for byte"
  else
    bad "photo: $tag differs ($(block_bytes "$tag" photo.jpg) -> $(block_bytes "$tag" photo_out.jpg) bytes)"
  fi
done
jfif() { exiftool -s3 -JFIF:ResolutionUnit -JFIF:XResolution -JFIF:YResolution "$1" | tr '\n' ' '; }
[ "$(jfif photo_out.jpg)" = "inches 300 300 " ] && ok "photo: JFIF density 300 dpi" || bad "photo: JFIF density $(jfif photo_out.jpg)"
orientation=$(exiftool -s3 -n -Orientation photo_out.jpg)
[ "$orientation" = 6 ] && ok "photo: orientation 6 kept" || bad "photo: orientation '$orientation'"
[ "$(markers photo_out.jpg)" = "JFIF e1 e1 e2 ed COM " ] && ok "photo: markers in the usual order" ||
  bad "photo: markers in the order $(markers photo_out.jpg)"

# --- across formats, as ImageMagick maps them: the photo's blocks in a PNG
# (EXIF in eXIf, the profile in iCCP, 300 dpi as 11811 pixels a metre), and
# back from that PNG into a JPEG.
must "filter the photo to PNG" apply_s photo.jpg -o photo_out.png
must "filter that PNG to JPEG" apply_s photo_out.png -o photo_back.jpg
"$im" photo.jpg -negate im_photo.png
for tag in ICC_Profile EXIF XMP; do
  for out in photo_out.png photo_back.jpg; do
    [ "$(block "$tag" "$out")" = "$(block "$tag" photo.jpg)" ] && ok "photo to ${out##*.}: $tag kept byte for byte" ||
      bad "photo to ${out##*.}: $tag differs ($(block_bytes "$tag" "$out") bytes)"
  done
done
phys() { exiftool -s3 -PNG:PixelsPerUnitX -PNG:PixelUnits "$1" | tr '\n' ' '; }
[ "$(phys photo_out.png)" = "$(phys im_photo.png)" ] && [ "$(phys photo_out.png)" = "11811 meters " ] &&
  ok "photo to PNG: 300 dpi as 11811 pixels a metre, as ImageMagick writes it" ||
  bad "photo to PNG: pHYs $(phys photo_out.png), ImageMagick's $(phys im_photo.png)"
[ "$(exiftool -s3 -n -Orientation photo_back.jpg)" = 6 ] && [ "$(exiftool -s3 -Comment photo_back.jpg)" = "made for the metadata test" ] &&
  ok "photo to PNG and back: orientation and comment kept" || bad "photo back: $(exiftool -s3 -n -Orientation -Comment photo_back.jpg | tr '\n' ' ')"

# --- profiles: one over several APP2 segments kept; one for the wrong colour
# space dropped; a grey one kept on grey output
must "filter the big profile" apply_s big_profile.jpg -o big_profile_out.jpg
if [ "$(block ICC_Profile big_profile_out.jpg)" = "$(sha256sum < big.icc | cut -c1-16)" ]; then
  ok "a 150000-byte profile in three APP2 segments kept byte for byte"
else
  bad "the big profile differs ($(block_bytes ICC_Profile big_profile_out.jpg) bytes)"
fi
for input in cmyk.jpg grey.jpg; do
  if [ "$(block_bytes ICC_Profile "$input")" -eq 0 ]; then bad "$input: the fixture has no profile"; continue; fi
  if ! apply_s "$input" -o "out_$input"; then bad "$input: filterhost failed"; continue; fi
done
[ "$(block_bytes ICC_Profile out_cmyk.jpg)" -eq 0 ] && ok "cmyk.jpg: its profile dropped from the RGB output" ||
  bad "cmyk.jpg: a $(exiftool -s3 -ColorSpaceData out_cmyk.jpg) profile written over RGB pixels"
# A grey JPEG with a grey profile, still grey: one component, its profile.
[ "$(exiftool -s3 -ColorComponents out_grey.jpg)" = 1 ] &&
  [ "$(block ICC_Profile out_grey.jpg)" = "$(block ICC_Profile grey.jpg)" ] &&
  ok "grey.jpg: written grey with its grey profile" ||
  bad "grey.jpg: $(exiftool -s3 -ColorComponents out_grey.jpg) components, $(block_bytes ICC_Profile out_grey.jpg) profile bytes"

# --- coding: the input's own tables and sampling, or those of --quality
for input in q75_420.jpg q88_422.jpg q96_444.jpg custom.jpg; do
  if ! apply_s "$input" -o "out_$input"; then bad "$input: filterhost failed"; continue; fi
  [ "$(coding "out_$input")" = "$(coding "$input")" ] && ok "$input: written with its own tables and sampling" ||
    bad "$input: written with other tables or sampling"
done
# Where ImageMagick's estimate gives the same tables, its output and ours
# agree.
for input in q75_420.jpg q88_422.jpg q96_444.jpg; do
  "$im" "$input" -negate "im_$input"
  [ "$(coding "out_$input")" = "$(coding "im_$input")" ] && ok "$input: coded as ImageMagick codes it" ||
    bad "$input: coded unlike ImageMagick's output"
done
# A quality given means the sampling ImageMagick picks for a new image at
# that quality too (2x2 below 90), not the input's.
apply_s q96_444.jpg -o q80.jpg --quality 80 && "$im" q96_444.jpg -negate -quality 80 -sampling-factor 2x2 im_q80.jpg
[ "$(coding q80.jpg)" = "$(coding im_q80.jpg)" ] && ok "--quality 80 overrides the input's tables and sampling" ||
  bad "--quality 80: coded otherwise than ImageMagick's -quality 80"

# --- crafted segments, cut from the big profile's file: its three APP2
# segments moved, left out, repeated or renumbered.
app2_offsets() { LC_ALL=C grep -obUaP '(?s)\xff\xe2..ICC_PROFILE\x00' "$1" | cut -d: -f1; }
segment_length() { echo $(( $(od -An -tu1 -j $(($2 + 2)) -N1 "$1") * 256 + $(od -An -tu1 -j $(($2 + 3)) -N1 "$1") + 2 )); }
bytes() { dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }   # FILE OFFSET COUNT
make_crafted() (
  set -e
  mapfile -t at < <(app2_offsets big_profile.jpg)
  [ ${#at[@]} -eq 3 ]
  first=$(segment_length big_profile.jpg "${at[0]}") second=$(segment_length big_profile.jpg "${at[1]}")
  third_end=$(( at[2] + $(segment_length big_profile.jpg "${at[2]}") ))
  size=$(stat -c %s big_profile.jpg)
  head_part() { head -c "${at[0]}" big_profile.jpg; }
  tail_part() { tail -c +$((third_end + 1)) big_profile.jpg; }
  seg() { bytes big_profile.jpg "${at[$1]}" "$(segment_length big_profile.jpg "${at[$1]}")"; }
  { head_part; seg 1; seg 0; seg 2; tail_part; } > icc_swapped.jpg
  { head_part; seg 0; seg 2; tail_part; } > icc_missing.jpg
  { head_part; seg 0; seg 1; seg 1; seg 2; tail_part; } > icc_repeated.jpg
  cp big_profile.jpg icc_past_count.jpg
  printf '\x09' | dd of=icc_past_count.jpg bs=1 seek=$((at[1] + 4 + 12)) conv=notrunc status=none
  # The file ends inside a segment whose length says 65535.
  { head -c "${at[0]}" big_profile.jpg; printf '\xff\xfe\xff\xff'; head -c 1000 /dev/zero; } > length_past_end.jpg
  # 300 full-size comments and XMP packets before the image: 39 MB of them.
  { head -c 2 big_profile.jpg
    for i in $(seq 300); do printf '\xff\xfe\xff\xff'; head -c 65533 /dev/zero | tr '\0' c
                            printf '\xff\xe1\xff\xff'; printf 'http://ns.adobe.com/xap/1.0/\0'; head -c 65504 /dev/zero | tr '\0' x; done
    tail -c +3 big_profile.jpg; } > huge_total.jpg
  [ "$size" -gt 0 ]
)
must "craft the segments" make_crafted
profile_hash=$(sha256sum < big.icc | cut -c1-16)
crafted=(
  # file               ICC profile written   why
  "icc_swapped.jpg     kept                  parts out of file order, put together by their numbers"
  "icc_missing.jpg     dropped               the second of three parts missing"
  "icc_repeated.jpg    dropped               the second part twice"
  "icc_past_count.jpg  dropped               a part numbered 9 of 3"
  "huge_total.jpg      kept                  39 MB of comments and XMP before it"
)
for row in "${crafted[@]}"; do
  read -r input expected why <<<"$row"
  if ! apply_s "$input" -o "out_$input" 2> err.txt; then bad "$input ($why): filterhost failed: $(cat err.txt)"; continue; fi
  # A profile left out says so in one warning line; one kept, nothing.
  case $expected in
    kept) [ "$(block ICC_Profile "out_$input")" = "$profile_hash" ] && [ ! -s err.txt ] ;;
    dropped) [ "$(block_bytes ICC_Profile "out_$input")" -eq 0 ] && [ "$(grep -c . err.txt)" = 1 ] &&
      grep -q "warning: $input: ICC profile left out" err.txt ;;
  esac && [ "$(exiftool -s3 -Make "out_$input" 2>/dev/null)" = Canon ] &&
    ok "$input ($why): profile $expected, EXIF kept" ||
    bad "$input ($why): profile not $expected, or EXIF lost ($(cat err.txt))"
done
if apply_s length_past_end.jpg -o out_length_past_end.jpg 2> err.txt; then
  bad "a segment longer than the file: accepted"
elif grep -q "length_past_end.jpg: truncated JPEG data" err.txt && [ ! -e out_length_past_end.jpg ]; then
  ok "a segment longer than the file: refused as truncated, no output"
else
  bad "a segment longer than the file: $(cat err.txt)"
fi

finish jpeg_metadata
