#!/usr/bin/env bash
# JPEG XL written: one 1600 x 900 photo-like PNG (a fractal with a little
# noise) inverted into a JPEG XL by filterhost against libvips' `vips
# invert` into jxlsave, at matched settings: lossless (filterhost
# --lossless; vips lossless, effort 7) and lossy (filterhost --quality 90,
# which is distance 1.0; vips distance=1.0, effort 7; both libjxl 0.7.0 at
# its default effort 7), run after run in turn, with the medians of the
# wall times; and the same for a 16 x 16 PNG, whose time is the start and
# exit of each program. "work" is the difference. Each file is read back
# by djxl and scored by its PSNR against the exact inversion (ImageMagick's
# -negate; "inf" where lossless), beside its size and its bytes against
# vips'. The table also goes, tab-separated, to
# build/bench/single_jxl-PRESET.tsv (or BENCH_RESULTS).
# Usage: bench/single_jxl.sh PRESET [RUNS] (default win32 5), after the build.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-win32} runs=${2:-5}
bin=$PWD/build/$preset/bin prefix=$PWD/build/$preset/wineprefix
work=$PWD/build/bench-jxl
results=${BENCH_RESULTS:-$PWD/build/bench/single_jxl-$preset.tsv}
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
fh() {  # NAME MODE
  local options=(--lossless)
  [ "$2" = lossy ] && options=(--quality 90)
  ms cmake/wine-run.sh "$preset" "$prefix" "$bin/filterhost.exe" apply "$bin/ZK_REV.dll" "$work/$1.png" \
    -o "$work/out/fh_$2_$1.jxl" --force --quiet "${options[@]}" --settings-dir "$work/settings"
}
vi() {  # NAME MODE
  local options=lossless,effort=7
  [ "$2" = lossy ] && options=distance=1.0,effort=7
  ms vips invert "$work/$1.png" "$work/out/vips_$2_$1.jxl[$options]"
}
declare -A times
for _ in $(seq "$runs"); do
  for mode in lossless lossy; do
    for name in photo tiny; do
      times[filterhost,$mode,$name]+=" $(fh "$name" "$mode")"
      times[vips,$mode,$name]+=" $(vi "$name" "$mode")"
    done
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
psnr() {
  djxl "$1" "$1.png" >/dev/null 2>&1 || { echo unreadable; return; }
  { /usr/bin/compare -metric PSNR "$1.png" "$work/photo_negated.png" null: 2>&1 || true; } | cut -d' ' -f1
}
echo "$preset, $runs runs each in turn, medians in ms; work = 1600 x 900 less 16 x 16; libjxl effort 7"
printf '%-11s %-9s %9s %9s %9s %9s %9s %9s   %s\n' program mode "1600x900" "16 x 16" work bytes "vs vips" "PSNR dB" "1600x900 runs"
printf 'program\tpreset\tmode\tphoto_ms\ttiny_ms\twork_ms\tbytes\tbytes_vs_vips\tpsnr_db\n' >"$results"
for mode in lossless lossy; do
  vips_bytes=$(stat -c %s "$work/out/vips_${mode}_photo.jxl")
  for row in filterhost vips; do
    photo=$(median <<<"${times[$row,$mode,photo]}") tiny=$(median <<<"${times[$row,$mode,tiny]}")
    file=$work/out/$([ $row = filterhost ] && echo fh || echo vips)_${mode}_photo.jxl
    bytes=$(stat -c %s "$file") db=$(psnr "$file")
    ratio=$(awk -v a="$bytes" -v b="$vips_bytes" 'BEGIN { printf "%.3f", a / b }')
    printf '%-11s %-9s %9s %9s %9s %9s %9s %9s  %s\n' "$row" "$mode" "$photo" "$tiny" $((photo - tiny)) "$bytes" "$ratio" "$db" \
      "${times[$row,$mode,photo]}"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$row" "$preset" "$mode" "$photo" "$tiny" $((photo - tiny)) "$bytes" "$ratio" "$db" \
      >>"$results"
  done
done
echo "results: $results"
