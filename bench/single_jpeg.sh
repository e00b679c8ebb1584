#!/usr/bin/env bash
# One 12-MP JPEG through filterhost against `convert -negate` and
# `vips invert` (quality 90, optimised Huffman tables, as ImageMagick
# writes a file of this size), run after run in turn, with the medians of
# the wall times; and the same for a 16 x 16 JPEG, whose time is almost
# all the start and exit of each program (Wine's, for filterhost), which
# no change to filterhost removes. filterhost runs both through the
# build's wrapper (cmake/wine-run.sh, as the tests and end_to_end.sh run
# it) and through plain `wine`, as a user runs it. BEFORE_DIR, a folder
# holding another build's filterhost.exe and ZK_REV.dll, adds that build
# as a row of its own, measured in the same turns. The work column is the
# 12-MP median less the 16 x 16 one: what a program spends on the image
# itself, its start taken out; `x vips` is that over vips' work.
# PHOTO=file.jpg QUALITY=N run the same on a JPEG of one's own, written at
# quality N by convert and vips (filterhost writes a JPEG at the quality
# and sampling it had), with a 16 x 16 copy of it at that quality.
# Usage: bench/single_jpeg.sh PRESET [RUNS], after the build.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-win32} runs=${2:-7} quality=${QUALITY:-90}
bin=$PWD/build/$preset/bin prefix=$PWD/build/$preset/wineprefix
work=$PWD/build/bench-single-jpeg
if [ -n "${PHOTO:-}" ]; then
  work=$PWD/build/bench-single-jpeg-$(basename "$PHOTO" .jpg)-q$quality
  mkdir -p "$work"
  cp "$PHOTO" "$work/photo.jpg"
  convert "$PHOTO" -resize 16x16 -quality "$quality" "$work/tiny.jpg"
fi
mkdir -p "$work/settings" "$work/out"
if [ ! -f "$work/photo.jpg" ]; then
  convert -seed 1 -size 4000x3000 plasma:fractal -blur 0x0.6 -attenuate 0.2 +noise Gaussian -depth 8 "$work/photo.png"
  convert "$work/photo.png" -quality 90 "$work/photo.jpg"
  convert "$work/photo.png" -resize 16x16 -quality 90 "$work/tiny.jpg"
fi

ms() { local start; start=$(date +%s%N); "$@" >/dev/null 2>&1; echo $(( ($(date +%s%N) - start) / 1000000 )); }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cmake/wine-run.sh "$preset" "$prefix" "$bin/filterhost.exe" --version >/dev/null   # the prefix is up first
fh_args() { echo apply "$1/ZK_REV.dll" "$work/$2.jpg" -o "$work/out/$3_$2.jpg" --force --quiet --settings-dir "$work/settings"; }
declare -A times
rows=(filterhost "filterhost, plain wine" convert vips)
[ -n "${BEFORE_DIR:-}" ] && rows=("filterhost, BEFORE_DIR" "${rows[@]}")
for _ in $(seq "$runs"); do
  for name in photo tiny; do
    if [ -n "${BEFORE_DIR:-}" ]; then
      # shellcheck disable=SC2046
      times["filterhost, BEFORE_DIR",$name]+=" $(ms cmake/wine-run.sh "$preset" "$prefix" "$BEFORE_DIR/filterhost.exe" $(fh_args "$BEFORE_DIR" $name before))"
    fi
    # shellcheck disable=SC2046
    times[filterhost,$name]+=" $(ms cmake/wine-run.sh "$preset" "$prefix" "$bin/filterhost.exe" $(fh_args "$bin" $name fh))"
    # shellcheck disable=SC2046
    times["filterhost, plain wine",$name]+=" $(ms wine "$bin/filterhost.exe" $(fh_args "$bin" $name wine))"
    times[convert,$name]+=" $(ms convert "$work/$name.jpg" -negate -quality "$quality" "$work/out/im_$name.jpg")"
    times[vips,$name]+=" $(ms vips invert "$work/$name.jpg" "$work/out/vips_$name.jpg[Q=$quality,optimize_coding]")"
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
out_bytes() { case $1 in convert) echo im ;; vips) echo vips ;; "filterhost, BEFORE_DIR") echo before ;; "filterhost, plain wine") echo wine ;; *) echo fh ;; esac; }
work_ms() { echo $(( $(median <<<"${times[$1,photo]}") - $(median <<<"${times[$1,tiny]}") )); }
vips_work=$(work_ms vips)
echo "$preset, $runs runs each in turn, medians in ms, $(identify -format '%w x %h' "$work/photo.jpg") at quality $quality"
printf '%-24s %9s %11s %9s %7s %7s   %s\n' program "photo" "bytes" "16 x 16" "work" "x vips" "photo runs"
for row in "${rows[@]}"; do
  printf '%-24s %9s %11s %9s %7s %7s  %s\n' "$row" "$(median <<<"${times[$row,photo]}")" \
    "$(stat -c%s "$work/out/$(out_bytes "$row")_photo.jpg")" "$(median <<<"${times[$row,tiny]}")" "$(work_ms "$row")" \
    "$(awk -v w="$(work_ms "$row")" -v v="$vips_work" 'BEGIN { printf "%.2f", (v > 0 ? w / v : 0) }')" "${times[$row,photo]}"
done
if [ -n "${BEFORE_DIR:-}" ]; then
  cmp -s "$work/out/before_photo.jpg" "$work/out/fh_photo.jpg" && echo "BEFORE_DIR's output and this build's: the same bytes" ||
    echo "BEFORE_DIR's output and this build's DIFFER"
fi
