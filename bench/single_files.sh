#!/usr/bin/env bash
# One photo-like 14.7-MP file of every format filterhost reads, through
# filterhost (each build given, as a user runs it: plain `wine` in the
# build's prefix), `convert -negate` and `vips invert` at matched output
# settings, in turn, run after run, in one run of this script. For each
# program: the whole run, its start (the same on a 16 x 16 file of the same
# format, almost all the program's start and exit, Wine's for filterhost)
# and the work (the first less the second), the medians of RUNS runs (5),
# in ms; then filterhost's work over each peer's (below 1: filterhost is
# ahead). HEIC, AVIF and TGA, which filterhost does not write, go to PNG.
# Usage: bench/single_files.sh [RUNS] [PRESET...] (default: 5 win32 win64),
# after the builds. FORMATS (say "png webp") picks formats. The table also
# goes, tab-separated, to build/bench/single_files.tsv (or BENCH_RESULTS),
# which bench/draw_chart.py reads.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
shift || true
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(win32 win64)
formats=(${FORMATS:-png jpg tif gif webp heic avif bmp tga})
work=$PWD/build/bench-single
images=$work/images
im=/usr/bin   # ImageMagick's own programs
quality=80

# The photo: smooth fractal colour with a little sensor-like noise, and a
# 16 x 16 copy, each written in every format (GIF reduced to 256 colours,
# as a GIF-bound photo is; HEIC and AVIF by libheif's own encoder).
make_one() {  # make_one SOURCE.png NAME EXT
  local src=$1 out=$images/$2.$3
  case $3 in
    jpg|webp) "$im/convert" "$src" -quality $quality "$out" ;;
    tif) "$im/convert" "$src" -compress LZW -define tiff:predictor=2 "$out" ;;
    gif) "$im/convert" "$src" -dither None -colors 256 "$out" ;;
    heic) heif-enc -q $quality "$src" -o "$out" >/dev/null ;;
    avif) heif-enc -A -q $quality -p speed=8 "$src" -o "$out" >/dev/null ;;
    png) cp "$src" "$out" ;;
    *) "$im/convert" "$src" "$out" ;;
  esac
}
if [ ! -f "$images/.complete" ]; then
  rm -rf "$images" && mkdir -p "$images"
  "$im/convert" -seed 1 -size 4704x3136 plasma:fractal -blur 0x0.6 -attenuate 0.2 +noise Gaussian -depth 8 \
    "$images/source.png"
  "$im/convert" "$images/source.png" -resize 16x16 -depth 8 "$images/source16.png"
  for ext in png jpg tif gif webp heic avif bmp tga; do
    make_one "$images/source.png" photo $ext
    make_one "$images/source16.png" tiny $ext
  done
  touch "$images/.complete"
fi

# filterhost writes a lossy WebP at the quality it estimates from the
# input's quantisers, which is near the peers' but not the same: asked for
# the peers' quality, it writes the same bytes as convert.
fh_options() { case $1 in webp) echo "--quality $quality" ;; esac; }
output_ext() { case $1 in heic|avif|tga) echo png ;; *) echo "$1" ;; esac; }
im_options() {
  case $1 in
    tif) echo "-compress LZW -define tiff:predictor=2" ;;
    jpg|webp) echo "-quality $quality" ;;
  esac
}
vips_options() {
  case $1 in
    png) echo "[compression=7,filter=all]" ;;
    jpg) echo "[Q=$quality,optimize_coding]" ;;
    webp) echo "[Q=$quality]" ;;
    tif) echo "[compression=lzw,predictor=horizontal]" ;;
  esac
}

ms() { local start; start=$(date +%s%N); "$@" >/dev/null 2>&1 || echo "failed: $*" >&2; echo $(( ($(date +%s%N) - start) / 1000000 )); }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

results=${BENCH_RESULTS:-$PWD/build/bench/single_files.tsv}
mkdir -p "$(dirname "$results")"
out=$work/out && rm -rf "$out" && mkdir -p "$out"
mkdir -p "$work/settings"   # no file: all three channels
programs=()
for preset in "${presets[@]}"; do
  bin=$PWD/build/$preset/bin
  [ -f "$bin/filterhost.exe" ] || { echo "no $bin/filterhost.exe: $preset left out" >&2; continue; }
  cmake/wine-run.sh "$preset" "$PWD/build/$preset/wineprefix" "$bin/filterhost.exe" --version >/dev/null  # the prefix is up
  programs+=("filterhost $preset")
done
programs+=(convert vips)

run() {  # run PROGRAM EXT NAME: one run, its ms on stdout
  local program=$1 ext=$2 name=$3 o
  o=$out/$(tr ' ' _ <<<"$program")_$name.$(output_ext "$ext")
  case $program in
    "filterhost "*)
      local preset=${program#filterhost } bin
      bin=$PWD/build/$preset/bin
      WINEPREFIX=$PWD/build/$preset/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        ms wine "$bin/filterhost.exe" apply "$bin/ZK_REV.dll" "$images/$name.$ext" -o "$o" --force --quiet $(fh_options "$ext") \
        --settings-dir "$work/settings" ;;
    # shellcheck disable=SC2046
    convert) ms "$im/convert" "$images/$name.$ext" -negate $(im_options "$(output_ext "$ext")") "$o" ;;
    vips) ms vips invert "$images/$name.$ext" "$o$(vips_options "$(output_ext "$ext")")" ;;
  esac
}

title="single files, 4704 x 3136 (14.7 MP) and 16 x 16, medians of $runs runs in turn, ms; $(date -u '+%d %B %Y %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "$title"
printf '%-6s %-18s %8s %8s %8s %10s %10s %10s\n' format program run start work "work x im" "work x vips" bytes
printf '# %s\n' "$title" > "$results"
printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' format program run start work work_x_im work_x_vips bytes >> "$results"
for ext in "${formats[@]}"; do
  declare -A times=()
  for _ in $(seq "$runs"); do
    for program in "${programs[@]}"; do
      for name in photo tiny; do times[$program,$name]+=" $(run "$program" "$ext" $name)"; done
    done
  done
  declare -A workOf=()
  for program in "${programs[@]}"; do
    whole=$(median <<<"${times[$program,photo]}") start=$(median <<<"${times[$program,tiny]}")
    workOf[$program]=$((whole - start))
  done
  for program in "${programs[@]}"; do
    whole=$(median <<<"${times[$program,photo]}") start=$(median <<<"${times[$program,tiny]}")
    against_im=- against_vips=-
    if [[ $program == filterhost* ]]; then
      against_im=$(ratio "${workOf[$program]}" "${workOf[convert]}")
      against_vips=$(ratio "${workOf[$program]}" "${workOf[vips]}")
    fi
    o=$out/$(tr ' ' _ <<<"$program")_photo.$(output_ext "$ext")
    cells=("$ext" "$program" "$whole" "$start" "${workOf[$program]}" "$against_im" "$against_vips" \
      "$(stat -c%s "$o" 2>/dev/null || echo -)")
    printf '%-6s %-18s %8d %8d %8d %10s %10s %10s\n' "${cells[@]}"
    (IFS=$'\t'; echo "${cells[*]}") >> "$results"
  done
  unset times workOf
done
