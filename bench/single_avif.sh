#!/usr/bin/env bash
# AVIF and HEIC written: one 1600 x 900 photo-like PNG (a fractal with a
# little noise) inverted into an AVIF by each build of filterhost
# (--quality 50: aom at speed 5) against libvips' `vips invert` into
# heifsave at the same settings (Q=50, effort 4, which libvips passes to
# aom as speed 9 - 4 = 5), and into a HEIC (--quality 50, through the HEVC
# encoder plug-in) against heifsave's HEVC at Q=50 (both leave x265 at
# libheif's own preset, slow: libvips' speed has no x265 parameter to go
# to); every program once in each run, in turn, with the medians of the
# wall times; and the same for a 16 x 16 PNG, whose time is the start and
# exit of each program. "work" is the difference, and "x vips" a
# program's work over vips' in the same format. Each file is read back by
# heif-convert and scored by its PSNR against the exact inversion
# (ImageMagick's -negate), beside its size.
# BEFORE=DIR adds the builds in DIR/win32 and DIR/win64 (bin folders of an
# earlier filterhost, e.g. /work/ref) to the same run, as "before" rows
# (a build that writes no HEIC shows "-" there).
# The table also goes, tab-separated, to build/bench/single_avif.tsv (or
# BENCH_RESULTS).
# Usage: bench/single_avif.sh [RUNS] [PRESET...] (default 5 win32 win64),
# after the builds.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
shift || true
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(win32 win64)
work=$PWD/build/bench-avif
results=${BENCH_RESULTS:-$PWD/build/bench/single_avif.tsv}
im=/usr/bin/convert
mkdir -p "$work/settings" "$work/out" "$(dirname "$results")"
if [ ! -f "$work/tiny.png" ]; then
  "$im" -seed 1 -size 1600x900 plasma:fractal -blur 0x0.6 -attenuate 0.2 +noise Gaussian -depth 8 "$work/photo.png"
  "$im" "$work/photo.png" -negate "$work/photo_negated.png"
  "$im" "$work/photo.png" -resize 16x16 "$work/tiny.png"
fi
. scripts/lib/settings_file.sh
write_settings "$work/settings/zk_rev.dat" 1 1 1

# The rows: "name preset bin-folder", vips last.
rows=()
for preset in "${presets[@]}"; do
  rows+=("filterhost-$preset $preset $PWD/build/$preset/bin")
  [ -z "${BEFORE:-}" ] || rows+=("before-$preset $preset $BEFORE/$preset")
done
rows+=("vips - -")

ms() { local start; start=$(date +%s%N); "$@" >/dev/null 2>&1; echo $(( ($(date +%s%N) - start) / 1000000 )); }
run() {  # ROW PRESET BIN NAME(photo|tiny) FORMAT(avif|heic)
  local row=$1 preset=$2 bin=$3 name=$4 format=$5 compression=av1
  [ "$format" = heic ] && compression=hevc
  if [ "$row" = vips ]; then
    ms vips invert "$work/$name.png" "$work/out/vips_$name.$format[Q=50,effort=4,compression=$compression]"
  else
    ms cmake/wine-run.sh "$preset" "$PWD/build/$preset/wineprefix" "$bin/filterhost.exe" apply "$bin/ZK_REV.dll" \
      "$work/$name.png" -o "$work/out/${row}_$name.$format" --force --quiet --quality 50 --settings-dir "$work/settings"
  fi
}
for preset in "${presets[@]}"; do   # each prefix is up first
  cmake/wine-run.sh "$preset" "$PWD/build/$preset/wineprefix" "$PWD/build/$preset/bin/filterhost.exe" --version >/dev/null
done
declare -A times
rm -f "$work"/out/*_photo.avif "$work"/out/*_photo.heic
for _ in $(seq "$runs"); do
  for format in avif heic; do
    for entry in "${rows[@]}"; do
      read -r row preset bin <<<"$entry"
      for name in photo tiny; do times[$row,$format,$name]+=" $(run "$row" "$preset" "$bin" "$name" "$format")"; done
    done
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
psnr() {
  heif-convert "$1" "$1.png" >/dev/null 2>&1 || { echo unreadable; return; }
  { /usr/bin/compare -metric PSNR "$1.png" "$work/photo_negated.png" null: 2>&1 || true; } | cut -d' ' -f1
}
echo "$(date -u '+%d %B %Y %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores;" \
  "$runs runs, each program in turn; medians in ms; work = 1600 x 900 less 16 x 16; Q 50, aom speed 5, x265 slow"
printf '%-18s %-6s %9s %9s %9s %7s %9s %9s   %s\n' program format "1600x900" "16 x 16" work "x vips" bytes "PSNR dB" \
  "1600x900 runs"
printf 'program\tformat\tphoto_ms\ttiny_ms\twork_ms\twork_x_vips\tbytes\tpsnr_db\n' >"$results"
for format in avif heic; do
  vips_work=$(( $(median <<<"${times[vips,$format,photo]}") - $(median <<<"${times[vips,$format,tiny]}") ))
  for entry in "${rows[@]}"; do
    read -r row _ _ <<<"$entry"
    photo=$(median <<<"${times[$row,$format,photo]}") tiny=$(median <<<"${times[$row,$format,tiny]}")
    file=$work/out/${row}_photo.$format
    if [ -s "$file" ]; then
      bytes=$(stat -c %s "$file") db=$(psnr "$file")
      ratio=$(awk -v a=$((photo - tiny)) -v b="$vips_work" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    else
      bytes=- db=- ratio=-
    fi
    printf '%-18s %-6s %9s %9s %9s %7s %9s %9s  %s\n' "$row" "$format" "$photo" "$tiny" $((photo - tiny)) "$ratio" \
      "$bytes" "$db" "${times[$row,$format,photo]}"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$row" "$format" "$photo" "$tiny" $((photo - tiny)) "$ratio" "$bytes" \
      "$db" >>"$results"
  done
done
echo "results: $results"
