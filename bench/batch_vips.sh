#!/usr/bin/env bash
# A batch of 128 JPEGs and one of 128 PNGs, 2100 x 1400 each, through
# filterhost (each build given, output on disk, with its flush to disk and
# with --no-flush) against libvips as its users batch: one `vips invert` a
# file, as many at once as there are cores (`xargs -P`), at matched output
# settings (JPEG Q 90 4:2:0 with optimised Huffman tables, as filterhost
# writes a JPEG input of that quality and subsampling by default; PNG zlib
# level 7 with every filter). ROUNDS rounds (5) of RUNS runs (3) each, the programs
# taking turns within a run; each round gives a median. The table shows
# each figure's worst and best median, the CPU seconds of its worst round
# and the cores it kept busy then, and filterhost's worst median over
# vips' worst (below 1: filterhost is ahead).
# Usage: bench/batch_vips.sh [PRESET...] (default: win32 win64), after the
# builds. BENCH_FORMATS ("jpg png") picks batches, ROUNDS and RUNS the runs.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(win32 win64)
rounds=${ROUNDS:-5}
runs=${RUNS:-3}
formats=(${BENCH_FORMATS:-jpg png})
work=$PWD/build/bench-batch
images=$work/images
out=$work/out
cores=$(nproc)
quality=90
vips=$(command -v vips || true)
[ -n "$vips" ] || { echo "batch_vips.sh: skipped, vips (libvips-tools) is not installed"; exit 0; }

# The files: one photo-like 2100 x 1400 image (smooth fractal colour and a
# little noise), each file a different roll and flip of it, so that no two
# files are the same bytes. Made once, in parallel.
if [ ! -f "$images/.complete" ]; then
  rm -rf "$images" && mkdir -p "$images/jpg" "$images/png"
  convert -seed 7 -size 2100x1400 plasma:fractal -blur 0x0.6 -attenuate 0.2 +noise Gaussian -depth 8 "$images/base.png"
  for i in $(seq 0 127); do
    flips=("" "-flop" "-flip" "-flip -flop")
    echo "$images/base.png -roll +$((i * 131 % 2100))+$((i * 71 % 1400)) ${flips[$((i % 4))]} $images/png/p$i.png"
    echo "$images/base.png -roll +$((i * 97 % 2100))+$((i * 53 % 1400)) ${flips[$(((i + 1) % 4))]} -quality $quality -sampling-factor 2x2 $images/jpg/j$i.jpg"
  done | xargs -P "$cores" -L 1 convert
  touch "$images/.complete"
fi

settings=$work/settings && rm -rf "$settings" && mkdir -p "$settings"   # no file: all three channels
vips_options() {
  case $1 in
    jpg) echo "[Q=$quality,optimize_coding,subsample_mode=on]" ;;
    png) echo "[compression=7,filter=all]" ;;
  esac
}
# One timed run: "wall_s cpu_s" (CPU of the command and its children).
timed() {
  /usr/bin/time -o "$work/time" -f '%e %U %S' "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.3f %.2f\n", $1, $2 + $3 }' "$work/time"
}
# BENCH_BASE_win32 and BENCH_BASE_win64 may name an earlier build's bin
# folder, run as "PRESET base" in turn with the others, to compare with.
bin_of() {  # bin_of PRESET [base]
  local v=BENCH_BASE_$1
  if [ "${2:-}" = base ]; then echo "${!v}"; else echo "$PWD/build/$1/bin"; fi
}
# Wine starts the Windows process apart from the command (its parent is
# init), so its CPU time is read from /proc while it runs, every 20 ms;
# the last 20 ms of it may be missed.
cpu_of_windows_process() {  # cpu_of_windows_process PATTERN: CPU s, until no such process is left
  local seen=0 ticks pids t
  ticks=$(getconf CLK_TCK)
  local gone=0
  while [ $gone -lt 25 ]; do
    pids=$(pgrep -f "$1" || true)
    if [ -n "$pids" ]; then
      gone=0
      t=$(for p in $pids; do awk '{ print $14 + $15 }' "/proc/$p/stat" 2>/dev/null; done | sort -n | tail -1)
      [ -n "$t" ] && [ "$t" -gt "$seen" ] && seen=$t
    else
      gone=$((gone + 1))
    fi
    sleep 0.02
  done
  awk -v t="$seen" -v k="$ticks" 'BEGIN { printf "%.2f\n", t / k }'
}
run_fh() {  # run_fh EXT PRESET [base] [OPTIONS...]
  local ext=$1 preset=$2 which=
  shift 2
  [ "${1:-}" = base ] && { which=base; shift; }
  rm -rf "$out/fh" && mkdir -p "$out/fh"
  local bin
  bin=$(bin_of "$preset" $which)
  cpu_of_windows_process "^[^ ]*filterhost[.]exe apply .*--out-dir $out/fh" > "$work/cpu" &
  local poller=$!
  timed_wall cmake/wine-run.sh "$preset" "$PWD/build/$preset/wineprefix" "$bin/filterhost.exe" \
    apply "$bin/ZK_REV.dll" "$images/$ext/*.$ext" --out-dir "$out/fh" --settings-dir "$settings" \
    --quiet --force "$@"
  wait $poller
  echo "$(cat "$work/wall") $(cat "$work/cpu")"
}
timed_wall() {
  /usr/bin/time -o "$work/time" -f '%e' "$@" >/dev/null 2>&1 || true
  tail -1 "$work/time" > "$work/wall"
}
run_vips() {  # run_vips EXT
  rm -rf "$out/vips" && mkdir -p "$out/vips"
  local opts
  opts=$(vips_options "$1")
  timed sh -c "ls '$images/$1'/*.$1 | xargs -P $cores -n 1 sh -c 'exec $vips invert \"\$0\" \"$out/vips/\$(basename \"\$0\")$opts\"'"
}
# median of "wall cpu" lines, by wall time
median() { sort -n | awk '{ l[NR] = $0 } END { print l[int((NR + 1) / 2)] }'; }

printf 'batch of 128 x 2100 x 1400, output on disk, %d cores, %d rounds of %d runs; load %s\n' "$cores" "$rounds" "$runs" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %8s %8s %8s %7s %10s %8s\n' case "worst s" "best s" "cpu s" "cores" "MB out" "x vips"
for ext in "${formats[@]}"; do
  declare -A worst=() best=() cpu=() bytes=()
  cases=(vips)
  for preset in "${presets[@]}"; do
    base=BENCH_BASE_$preset
    [ -n "${!base:-}" ] && cases+=("$preset base")
    cases+=("$preset")
    # An earlier build may lack the option.
    wine_help=$(cmake/wine-run.sh "$preset" "$PWD/build/$preset/wineprefix" "$(bin_of "$preset")/filterhost.exe" --help 2>&1 || true)
    grep -q -- --no-flush <<<"$wine_help" && cases+=("$preset --no-flush")
  done
  for _ in $(seq "$rounds"); do
    declare -A samples=()
    for _ in $(seq "$runs"); do
      for c in "${cases[@]}"; do
        if [ "$c" = vips ]; then
          r=$(run_vips "$ext"); dir=$out/vips
        else
          # shellcheck disable=SC2086
          r=$(run_fh "$ext" $c | tail -1); dir=$out/fh
          [ "$(ls "$dir" | wc -l)" = 128 ] || { echo "batch_vips.sh: filterhost $c wrote $(ls "$dir" | wc -l) files" >&2; exit 1; }
        fi
        samples[$c]+="$r"$'\n'
        bytes[$c]=$(du -cb "$dir"/* | tail -1 | cut -f1)
      done
    done
    for c in "${cases[@]}"; do
      m=$(printf '%s' "${samples[$c]}" | median)
      w=${m% *}
      if [ -z "${worst[$c]:-}" ] || awk -v a="$w" -v b="${worst[$c]}" 'BEGIN { exit !(a > b) }'; then
        worst[$c]=$w; cpu[$c]=${m#* }
      fi
      if [ -z "${best[$c]:-}" ] || awk -v a="$w" -v b="${best[$c]}" 'BEGIN { exit !(a < b) }'; then best[$c]=$w; fi
    done
    unset samples
  done
  for c in "${cases[@]}"; do
    name=$([ "$c" = vips ] && echo "vips -P $cores" || echo "filterhost $c")
    printf '%-28s %8.2f %8.2f %8.1f %7.1f %10.1f %8.2f\n' "$ext: $name" "${worst[$c]}" "${best[$c]}" "${cpu[$c]}" \
      "$(awk -v c="${cpu[$c]}" -v w="${worst[$c]}" 'BEGIN { print c / w }')" \
      "$(awk -v b="${bytes[$c]}" 'BEGIN { print b / 1e6 }')" \
      "$(awk -v a="${worst[$c]}" -v b="${worst[vips]}" 'BEGIN { print a / b }')"
  done
  unset worst best cpu bytes
done
echo "(x vips: the worst median over vips' worst; cores: CPU s over wall s)"
