#!/usr/bin/env bash
# AVIF and HEIC written: one 1600 x 900 photo-like PNG (a fractal with a
# little noise) inverted into an AVIF by filterhost (--quality 50: aom at
# speed 5) against libvips' `vips invert` into heifsave at the same
# settings (Q=50, effort 4, which libvips passes to aom as speed 9 - 4 = 5),
# and into a HEIC (--quality 50, through the HEVC encoder plug-in) against
# heifsave's HEVC at Q=50 (both leave x265 at libheif's own preset, slow:
# libvips' speed has no x265 parameter to go to), run after run in turn,
# with the medians of the wall times; and the same for a 16 x 16 PNG,
# whose time is the start and exit of each program. "work" is the
# difference. Each file is read back by heif-convert and scored by its
# PSNR against the exact inversion (ImageMagick's -negate), beside its
# size. The table also goes, tab-separated, to
# build/bench/single_avif-PRESET.tsv (or BENCH_RESULTS).
# Usage: bench/single_avif.sh PRESET [RUNS] (default win32 5), after the build.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-win32} runs=${2:-5}
bin=$PWD/build/$preset/bin prefix=$PWD/build/$preset/wineprefix
work=$PWD/build/bench-avif
results=${BENCH_RESULTS:-$PWD/build/bench/single_avif-$preset.tsv}
im=/usr/bin/convert
mkdir -p "$work/settings" "$work/out" "$(dirname "$results")"
if [ ! -f "$work/tiny.png" ]; then
  "$im" -seed 1 -size 1600x900 plasma:fractal -blur 0x0.6 -attenuate 0.2 +noise Gaussian -depth 8 "$work/photo.png"
  "$im" "$work/photo.png" -negate "$work/photo_negated.png"
  "$im" "$work/photo.png" -resize 16x16 "$work/tiny.png"
fi
. scripts/lib/settings_file.sh
write_settings "$work/settings/zk_rev.dat" 1 1 1

ms() { local start; start=$(date +%s%N); "$@" >/dev/null 2>&1; echo $(( ($(date +%s%N) - start) / 1000000 )); }
cmake/wine-run.sh "$preset" "$prefix" "$bin/filterhost.exe" --version >/dev/null   # the prefix is up first
fh() { ms cmake/wine-run.sh "$preset" "$prefix" "$bin/filterhost.exe" apply "$bin/ZK_REV.dll" "$work/$1.png" \
         -o "$work/out/fh_$1.$2" --force --quiet --quality 50 --settings-dir "$work/settings"; }
vi() {
  local compression=av1; [ "$2" = heic ] && compression=hevc
  ms vips invert "$work/$1.png" "$work/out/vips_$1.$2[Q=50,effort=4,compression=$compression]"
}
declare -A times
for _ in $(seq "$runs"); do
  for format in avif heic; do
    for name in photo tiny; do
      times[filterhost,$format,$name]+=" $(fh "$name" $format)"
      times[vips,$format,$name]+=" $(vi "$name" $format)"
    done
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
psnr() {
  heif-convert "$1" "$1.png" >/dev/null 2>&1 || { echo unreadable; return; }
  { /usr/bin/compare -metric PSNR "$1.png" "$work/photo_negated.png" null: 2>&1 || true; } | cut -d' ' -f1
}
echo "$preset, $runs runs each in turn, medians in ms; work = 1600 x 900 less 16 x 16; Q 50, aom speed 5, x265 slow"
printf '%-11s %-6s %9s %9s %9s %9s %9s   %s\n' program format "1600x900" "16 x 16" work bytes "PSNR dB" "1600x900 runs"
printf 'program\tformat\tpreset\tphoto_ms\ttiny_ms\twork_ms\tbytes\tpsnr_db\n' >"$results"
for format in avif heic; do
  for row in filterhost vips; do
    photo=$(median <<<"${times[$row,$format,photo]}") tiny=$(median <<<"${times[$row,$format,tiny]}")
    file=$work/out/$([ $row = filterhost ] && echo fh || echo vips)_photo.$format
    bytes=$(stat -c %s "$file") db=$(psnr "$file")
    printf '%-11s %-6s %9s %9s %9s %9s %9s  %s\n' "$row" "$format" "$photo" "$tiny" $((photo - tiny)) "$bytes" "$db" \
      "${times[$row,$format,photo]}"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$row" "$format" "$preset" "$photo" "$tiny" $((photo - tiny)) "$bytes" \
      "$db" >>"$results"
  done
done
echo "results: $results"
