#!/usr/bin/env bash
# One 14.7-MP photo as HEIC and as AVIF (ImageMagick's, quality 80, from a
# quality-80 JPEG) to PNG through filterhost, against `convert -negate`
# and `vips invert` at matched PNG settings (zlib level 7, adaptive
# filters), run after run in turn, with the medians of the wall times; and
# the same for a 16 x 16 file of each format, whose time is the start and
# exit of each program. "work" is the difference: what decoding, the
# filter and encoding take. BEFORE_DIR, a folder holding another build's
# filterhost.exe and ZK_REV.dll, adds that build as a row of its own,
# measured in the same turns. PHOTO, an image file, is the photo to start
# from (a wallpaper of 5120 x 2880 from Debian's plasma-workspace-wallpapers
# is one); by default a 4700 x 3128 fractal with noise stands in.
# Usage: bench/single_heif.sh PRESET [RUNS], after the build.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-win32} runs=${2:-5}
bin=$PWD/build/$preset/bin prefix=$PWD/build/$preset/wineprefix
work=$PWD/build/bench-heif${PHOTO:+/$(realpath "$PHOTO" | md5sum | cut -c1-8)}
im=/usr/bin/convert
mkdir -p "$work/settings" "$work/out"
if [ ! -f "$work/photo.avif" ]; then
  if [ -n "${PHOTO:-}" ]; then
    "$im" "$PHOTO" -quality 80 "$work/photo.jpg"
  else
    "$im" -seed 1 -size 4700x3128 plasma:fractal -blur 0x0.6 -attenuate 0.2 +noise Gaussian -depth 8 "$work/photo.png"
    "$im" "$work/photo.png" -quality 80 "$work/photo.jpg"
  fi
  for format in heic avif; do
    "$im" "$work/photo.jpg" -quality 80 "$work/photo.$format"
    "$im" "$work/photo.jpg" -resize 16x16 -quality 80 "$work/tiny.$format"
  done
fi

ms() { local start; start=$(date +%s%N); "$@" >/dev/null 2>&1; echo $(( ($(date +%s%N) - start) / 1000000 )); }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cmake/wine-run.sh "$preset" "$prefix" "$bin/filterhost.exe" --version >/dev/null   # the prefix is up first
fh() { ms cmake/wine-run.sh "$preset" "$prefix" "$1/filterhost.exe" apply "$1/ZK_REV.dll" "$work/$2" \
         -o "$work/out/$3_$2.png" --force --quiet --settings-dir "$work/settings"; }
declare -A times
rows=(filterhost convert vips)
[ -n "${BEFORE_DIR:-}" ] && rows=("filterhost, BEFORE_DIR" "${rows[@]}")
for _ in $(seq "$runs"); do
  for format in heic avif; do
    for name in photo tiny; do
      file=$name.$format
      if [ -n "${BEFORE_DIR:-}" ]; then times["filterhost, BEFORE_DIR",$file]+=" $(fh "$BEFORE_DIR" "$file" before)"; fi
      times[filterhost,$file]+=" $(fh "$bin" "$file" fh)"
      times[convert,$file]+=" $(ms "$im" "$work/$file" -negate "$work/out/im_$file.png")"
      times[vips,$file]+=" $(ms vips invert "$work/$file" "$work/out/vips_$file.png[compression=7,filter=all]")"
    done
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "$preset, $runs runs each in turn, medians in ms; work = 14.7 MP less 16 x 16"
printf '%-24s %-5s %9s %9s %9s %12s   %s\n' program format "14.7 MP" "16 x 16" work "x faster peer" "14.7-MP runs"
for format in heic avif; do
  declare -A effort=()
  for row in "${rows[@]}"; do
    effort[$row]=$(( $(median <<<"${times[$row,photo.$format]}") - $(median <<<"${times[$row,tiny.$format]}") ))
  done
  peer=$(( effort[convert] < effort[vips] ? effort[convert] : effort[vips] ))
  for row in "${rows[@]}"; do
    printf '%-24s %-5s %9s %9s %9s %12s  %s\n' "$row" "$format" "$(median <<<"${times[$row,photo.$format]}")" \
      "$(median <<<"${times[$row,tiny.$format]}")" "${effort[$row]}" \
      "$(awk -v a="${effort[$row]}" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')" "${times[$row,photo.$format]}"
  done
  if [ -n "${BEFORE_DIR:-}" ]; then
    if cmp -s "$work/out/before_photo.$format.png" "$work/out/fh_photo.$format.png"; then
      echo "$format: BEFORE_DIR's output and this build's: the same bytes"
    else echo "$format: BEFORE_DIR's output and this build's DIFFER"; fi
  fi
done
