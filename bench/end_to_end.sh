#!/usr/bin/env bash
# filterhost as a user runs it, against ImageMagick on the same files in the
# same run: one 12-MP file of each format written (PNG, JPEG, TIFF, GIF and,
# where this filterhost writes it, WebP), an animated WebP of 24 frames
# and a 12-MP GIF of 25 frames, against `convert -negate` and, where
# libvips is installed, `vips invert` with matched output settings, and a
# batch of 32 files of 3 MP (16 PNG, 16 JPEG) against `mogrify -negate`, on
# all cores (with filterhost's default workers and a few fixed numbers) and
# pinned to two (0 and 1, or BENCH_TWO_CORES), and the same for 16 WebP
# files of 3 MP. Wall time (the best of three for single
# files, one run for batches) and the bytes written, with their ratios.
# filterhost's time includes starting the program under Wine. The table
# also goes, tab-separated, to build/bench/end_to_end-PRESET.tsv (or
# BENCH_RESULTS), which bench/draw_chart.py reads.
# Usage: bench/end_to_end.sh PRESET (win32 or win64), after the build.
# BENCH_TWO_CORES names the two cores of the pinned batch (default 0,1),
# for a machine where those are busy.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-win32}
two_cores=${BENCH_TWO_CORES:-0,1}
bin=$PWD/build/$preset/bin
work=$PWD/build/bench-e2e
images=$work/images
im=/usr/bin   # ImageMagick's own programs
quality=90    # both sides write JPEG at the quality the inputs were made with

fh() { cmake/wine-run.sh "$preset" "$PWD/build/$preset/wineprefix" "$bin/filterhost.exe" "$@"; }

# Photo-like images: smooth fractal colour with a little sensor-like noise.
make_images() {
  rm -rf "$images" && mkdir -p "$images/batch"
  "$im/convert" -seed 1 -size 4000x3000 plasma:fractal -blur 0x0.6 -attenuate 0.2 +noise Gaussian -depth 8 \
    "$images/photo.png"
  "$im/convert" "$images/photo.png" -quality $quality "$images/photo.jpg"
  "$im/convert" "$images/photo.png" -compress LZW -define tiff:predictor=2 "$images/photo.tif"
  # A GIF holds 256 colours: the photo reduced to them, as a GIF-bound one is.
  "$im/convert" "$images/photo.png" -dither None -colors 256 "$images/photo.gif"
  "$im/convert" "$images/photo.png" -quality $quality "$images/photo.webp"
  local variants=("" "-flop" "-flip" "-modulate 100,70,110") i tile variant
  for i in $(seq 0 15); do
    tile=$((i % 4)) variant=${variants[$((i / 4))]}
    # shellcheck disable=SC2086
    printf '%s\n' "$images/photo.png -crop 2000x1500+$(( tile % 2 * 2000 ))+$(( tile / 2 * 1500 )) +repage $variant -depth 8 $images/batch/png_$i.png" \
                  "$images/photo.png -crop 2000x1500+$(( (3 - tile) % 2 * 2000 ))+$(( (3 - tile) / 2 * 1500 )) +repage -rotate 180 $variant -quality $quality $images/batch/jpg_$i.jpg"
  done | xargs -P "$(nproc)" -L 1 "$im/convert"
  touch "$images/.complete"
}
[ -f "$images/.complete" ] || make_images
# Made apart from the rest, so that images made before it are kept.
[ -f "$images/photo.webp" ] || cwebp -quiet -q $quality "$images/photo.png" -o "$images/photo.webp"
# The WebP batch: the PNG batch's tiles as lossy WebP.
if [ ! -f "$images/batch_webp/.complete" ]; then
  mkdir -p "$images/batch_webp"
  for i in $(seq 0 15); do echo "$images/batch/png_$i.png -o $images/batch_webp/webp_$i.webp"; done |
    xargs -P "$(nproc)" -L 1 cwebp -quiet -q $quality
  touch "$images/batch_webp/.complete"
fi
# The TIFF and GIF batches: the PNG batch's tiles as LZW TIFF with the
# predictor and as GIF of 256 colours each; HEIC and AVIF of the photo and of
# those tiles, made by libheif's own encoder (x265, and aom at speed 8).
for kind in tif gif heic avif; do
  [ -f "$images/batch_$kind/.complete" ] && continue
  mkdir -p "$images/batch_$kind"
  for i in $(seq 0 15); do echo "$images/batch/png_$i.png $images/batch_$kind/${kind}_$i.$kind"; done |
    case $kind in
      tif) xargs -P "$(nproc)" -L 1 sh -c "exec '$im/convert' \"\$0\" -compress LZW -define tiff:predictor=2 \"\$1\"" ;;
      gif) xargs -P "$(nproc)" -L 1 sh -c "exec '$im/convert' \"\$0\" -dither None -colors 256 \"\$1\"" ;;
      heic) xargs -P "$(nproc)" -L 1 sh -c 'exec heif-enc -q 80 "$0" -o "$1" > /dev/null' ;;
      avif) xargs -P "$(nproc)" -L 1 sh -c 'exec heif-enc -A -q 80 -p speed=8 "$0" -o "$1" > /dev/null' ;;
    esac
  touch "$images/batch_$kind/.complete"
done
[ -f "$images/photo.heic" ] || heif-enc -q 80 "$images/photo.png" -o "$images/photo.heic" > /dev/null
[ -f "$images/photo.avif" ] || heif-enc -A -q 80 -p speed=8 "$images/photo.png" -o "$images/photo.avif" > /dev/null
# An animation as a camera pans across the photo: 24 frames of 800 x 600,
# which img2webp stores as the rectangles that change.
if [ ! -f "$images/animated.webp" ]; then
  rm -rf "$work/pan" && mkdir -p "$work/pan"
  for i in $(seq 0 23); do echo "$images/photo.png -crop 800x600+$((i * 40))+$((i * 20)) +repage $work/pan/$(printf %02d "$i").png"; done |
    xargs -P "$(nproc)" -L 1 "$im/convert"
  img2webp -loop 0 -lossy -q $quality -d 80 "$work/pan"/*.png -o "$images/animated.webp" >/dev/null
fi
# An animation of the same 12 MP: the photo's 25 tiles of 800 x 600 as
# frames, each reduced to 256 colours of its own.
[ -f "$images/anim.gif" ] || "$im/convert" "$images/photo.png" -crop 800x600 +repage -dither None -colors 256 \
  -set delay 10 -loop 0 "$images/anim.gif"

seconds() { date +%s.%N; }
# best_of N COMMAND...: the shortest wall time of N runs, in seconds.
best_of() {
  local n=$1 best= start end took
  shift
  for _ in $(seq "$n"); do
    start=$(seconds); "$@" >/dev/null 2>&1; end=$(seconds)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    best=$(awk -v t="$took" -v b="${best:-$took}" 'BEGIN { print (t < b ? t : b) }')
  done
  echo "$best"
}
bytes() { du -cb "$@" | tail -1 | cut -f1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# row KIND FORMAT CORES CASE FH_S IM_S FH_BYTES IM_BYTES [VIPS_S VIPS_BYTES]: a line of the
# table, and one of the results file with what it measured (KIND: file,
# animation, batch or "batch --jobs N"; CORES: the cores it ran on).
row() {
  local kind=$1 format=$2 on=$3
  shift 3
  local cells=("$1" "$2" "$3" "$(ratio "$2" "$3")" "$4" "$5" "$(ratio "$4" "$5")" "${6:--}" "${7:--}")
  printf '%-36s %9.2f %9.2f %7s %11d %11d %7s %9s %11s\n' "${cells[@]}"
  (IFS=$'\t'; echo "$kind	$format	$on	${cells[*]:1}	${cells[0]}") >> "$results"
}

results=${BENCH_RESULTS:-$PWD/build/bench/end_to_end-$preset.tsv}
mkdir -p "$(dirname "$results")"
cores=$(nproc)
settings=$work/settings && rm -rf "$settings" && mkdir -p "$settings"   # no file: all three channels
out=$work/out && rm -rf "$out" && mkdir -p "$out/fh" "$out/im"
fh --version >/dev/null   # the Wine prefix is up before anything is timed

title="filterhost ($preset) against ImageMagick $("$im/convert" -version | sed -n 's/^Version: ImageMagick \([^ ]*\).*/\1/p'), same files, one run"
echo "$title"
printf '# %s; %s, load %s on %s cores\n' "$title" "$(date -u '+%d %B %Y %H:%M UTC')" "$(cut -d' ' -f1-3 /proc/loadavg)" \
  "$cores" > "$results"
printf 'kind\tformat\tcores\tfh_s\tim_s\ttime_x\tfh_bytes\tim_bytes\tbytes_x\tvips_s\tvips_bytes\tcase\n' >> "$results"
# Each format's output settings, matched: ImageMagick's and libvips' (PNG
# at zlib level 7 with adaptive filters, as filterhost writes it; JPEG and
# WebP at the inputs' quality; TIFF as LZW with the horizontal predictor).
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
vips=$(command -v vips || true)
writes() { fh --help | tr "\r\n" "  " | grep -qi "writes [A-Za-z, ]*$1"; }
printf '%-36s %9s %9s %7s %11s %11s %7s %9s %11s\n' case "fh s" "im s" "time x" "fh bytes" "im bytes" "bytes x" "vips s" "vips bytes"
for ext in png jpg tif gif webp; do
  name=$(case $ext in jpg) echo JPEG ;; tif) echo TIFF ;; webp) echo WebP ;; *) echo "${ext^^}" ;; esac)
  writes "$name" || continue
  fh_s=$(best_of 3 fh apply "$bin/ZK_REV.dll" "$images/photo.$ext" -o "$out/fh/photo.$ext" --settings-dir "$settings" \
           --force --quiet)
  # shellcheck disable=SC2046
  im_s=$(best_of 3 "$im/convert" "$images/photo.$ext" -negate $(im_options $ext) "$out/im/photo.$ext")
  vips_s=- vips_bytes=-
  if [ -n "$vips" ]; then
    vips_s=$(best_of 3 "$vips" invert "$images/photo.$ext" "$out/vips_photo.$ext$(vips_options $ext)")
    vips_bytes=$(bytes "$out/vips_photo.$ext")
  fi
  row file $ext "$cores" "12 MP $ext: convert -negate" "$fh_s" "$im_s" "$(bytes "$out/fh/photo.$ext")" "$(bytes "$out/im/photo.$ext")" \
    "$vips_s" "$vips_bytes"
done
if writes WebP; then
  fh_s=$(best_of 3 fh apply "$bin/ZK_REV.dll" "$images/animated.webp" -o "$out/fh/animated.webp" \
           --settings-dir "$settings" --force --quiet)
  im_s=$(best_of 3 "$im/convert" "$images/animated.webp" -negate -quality $quality "$out/im/animated.webp")
  vips_s=- vips_bytes=-
  if [ -n "$vips" ]; then
    vips_s=$(best_of 3 "$vips" invert "$images/animated.webp[n=-1]" "$out/vips_animated.webp[Q=$quality]")
    vips_bytes=$(bytes "$out/vips_animated.webp")
  fi
  row animation webp "$cores" "animated WebP, 24 x 0.5 MP: convert" "$fh_s" "$im_s" "$(bytes "$out/fh/animated.webp")" \
    "$(bytes "$out/im/animated.webp")" "$vips_s" "$vips_bytes"
fi
if writes GIF; then
  fh_s=$(best_of 3 fh apply "$bin/ZK_REV.dll" "$images/anim.gif" -o "$out/fh/anim.gif" --settings-dir "$settings" \
           --force --quiet)
  im_s=$(best_of 3 "$im/convert" "$images/anim.gif" -negate "$out/im/anim.gif")
  vips_s=- vips_bytes=-
  if [ -n "$vips" ]; then
    vips_s=$(best_of 3 "$vips" invert "$images/anim.gif[n=-1]" "$out/vips_anim.gif")
    vips_bytes=$(bytes "$out/vips_anim.gif")
  fi
  row animation gif "$cores" "12 MP gif, 25 frames: convert -negate" "$fh_s" "$im_s" "$(bytes "$out/fh/anim.gif")" "$(bytes "$out/im/anim.gif")" \
    "$vips_s" "$vips_bytes"
fi
# HEIC and AVIF are read, not written: each to PNG, against the same.
for ext in heic avif; do
  fh_s=$(best_of 3 fh apply "$bin/ZK_REV.dll" "$images/photo.$ext" -o "$out/fh/photo_$ext.png" \
           --settings-dir "$settings" --force --quiet)
  im_s=$(best_of 3 "$im/convert" "$images/photo.$ext" -negate "$out/im/photo_$ext.png")
  vips_s=- vips_bytes=-
  if [ -n "$vips" ]; then
    vips_s=$(best_of 3 "$vips" invert "$images/photo.$ext" "$out/vips_photo_$ext.png$(vips_options png)")
    vips_bytes=$(bytes "$out/vips_photo_$ext.png")
  fi
  row file $ext "$cores" "12 MP $ext to png: convert -negate" "$fh_s" "$im_s" "$(bytes "$out/fh/photo_$ext.png")" \
    "$(bytes "$out/im/photo_$ext.png")" "$vips_s" "$vips_bytes"
done
# The batch: filterhost's default worker count, then a few fixed ones on
# all cores to show where its scaling stops, each against mogrify's time on
# the same cores.
inputs=batch   # the folder of images a batch takes
batch() {  # batch PIN_LABEL JOBS... : one filterhost run into $out/fh/batch
  local pin=$1
  shift
  rm -rf "$out/fh/batch" && mkdir -p "$out/fh/batch"
  local pinned=()
  [ "$pin" = two ] && pinned=(taskset -c "$two_cores")
  best_of 1 "${pinned[@]}" "$PWD/cmake/wine-run.sh" "$preset" "$PWD/build/$preset/wineprefix" "$bin/filterhost.exe" \
    apply "$bin/ZK_REV.dll" "$images/$inputs/*" --out-dir "$out/fh/batch" --settings-dir "$settings" --quiet \
    --quality $quality "$@"
}
mogrify_batch() {  # mogrify_batch PIN_LABEL: one mogrify run into $out/im/batch
  rm -rf "$out/im/batch" && mkdir -p "$out/im/batch"
  local pinned=()
  [ "$1" = two ] && pinned=(taskset -c "$two_cores")
  # shellcheck disable=SC2086
  best_of 1 "${pinned[@]}" "$im/mogrify" -path "$out/im/batch" -negate $mogrify_options "$images/$inputs"/*
}
mogrify_options="-quality $quality"
for pin in all two; do
  im_s=$(mogrify_batch $pin)
  im_bytes=$(bytes "$out/im/batch"/*)
  on=$([ $pin = all ] && echo "$cores" || echo 2)
  fh_s=$(batch $pin)
  row batch png+jpg "$on" "batch 32 x 3 MP, $on cores: mogrify" "$fh_s" "$im_s" "$(bytes "$out/fh/batch"/*)" "$im_bytes"
  if [ $pin = all ]; then
    for jobs in 1 4 8; do
      [ $jobs -lt "$cores" ] || continue
      fh_s=$(batch $pin --jobs $jobs)
      row "batch --jobs $jobs" png+jpg "$on" "  the same, --jobs $jobs" "$fh_s" "$im_s" "$(bytes "$out/fh/batch"/*)" "$im_bytes"
    done
  fi
done
if writes WebP; then
  inputs=batch_webp
  for pin in all two; do
    im_s=$(mogrify_batch $pin)
    on=$([ $pin = all ] && echo "$cores" || echo 2)
    fh_s=$(batch $pin)
    row batch webp "$on" "WebP batch 16 x 3 MP, $on cores: mogrify" "$fh_s" "$im_s" "$(bytes "$out/fh/batch"/*)" "$(bytes "$out/im/batch"/*)"
  done
fi
# A batch of each of the other formats, in its own format (HEIC and AVIF
# to PNG, as filterhost writes them), with the coding of its single file.
for kind in tif gif heic avif; do
  inputs=batch_$kind
  case $kind in
    tif) mogrify_options="-compress LZW -define tiff:predictor=2" ;;
    gif) mogrify_options="" ;;
    *) mogrify_options="-format png" ;;
  esac
  for pin in all two; do
    im_s=$(mogrify_batch $pin)
    on=$([ $pin = all ] && echo "$cores" || echo 2)
    fh_s=$(batch $pin)
    row batch $kind "$on" "${kind^^} batch 16 x 3 MP, $on cores: mogrify" "$fh_s" "$im_s" "$(bytes "$out/fh/batch"/*)" \
      "$(bytes "$out/im/batch"/*)"
  done
done
echo "(time x and bytes x: filterhost over ImageMagick; below 1 is filterhost ahead)"
