#!/usr/bin/env bash
# The PNG writer's cost: a batch of photo-like PNGs (128 of 2100 x 1400 by
# default) inverted and written again as PNG at zlib level 7 with every
# filter tried, by filterhost (one process, its default workers) against
# `vips invert` at the same settings, one file a process and as many at once
# as there are cores (`xargs -P`), the way libvips' users batch. Output on
# disk. For each side: wall time and CPU seconds (the task clock of the
# program and every process it starts, from perf; Wine's server, running
# before, is not counted), the
# median of RUNS runs in each of ROUNDS rounds, the sides taking turns; the
# table shows the worst of those medians, the spread of every run, and the
# bytes written. A measurement, not a test: compare within one run.
# Usage: bench/png_cpu.sh PRESET [BIN_DIR...] (win32 or win64, after the
# build). BIN_DIRs, each a folder with filterhost.exe and ZK_REV.dll, are
# measured in turn with the build's own; FILES, ROUNDS and RUNS set the
# sizes (128, 5 and 3).
# REPORT_ONLY=1 prints the last run's table again.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v perf >/dev/null || { echo "png_cpu.sh: needs perf (scripts/setup.sh linux-perf)" >&2; exit 2; }
preset=${1:-win64}
shift || true
bins=("$PWD/build/$preset/bin" "$@")
files=${FILES:-128} rounds=${ROUNDS:-5} runs=${RUNS:-3}
work=$PWD/build/bench-png-cpu
images=$work/images-$files
cores=$(nproc)
vips_settings="[compression=7,filter=all]"

# Eight fractal photos with a little noise, each in sixteen variants
# (mirrored, turned, recoloured), so that no two files are the same.
make_images() {
  rm -rf "$images" && mkdir -p "$images"
  local i seed variant variants=("" "-flop" "-flip" "-rotate 180" "-modulate 100,70,110" "-modulate 95,120,90"
    "-flop -modulate 105,90" "-flip -modulate 90,110")
  for i in $(seq 0 $((files - 1))); do
    seed=$((i % 8 + 1)) variant=${variants[$((i / 8 % 8))]}
    [ $((i / 64 % 2)) = 1 ] && variant="$variant -negate"
    echo "-seed $seed -size 2100x1400 plasma:fractal -blur 0x0.6 -attenuate 0.2 +noise Gaussian $variant -depth 8 \
$images/$(printf 'photo_%03d' "$i").png"
  done | xargs -P "$cores" -L 1 /usr/bin/convert
  touch "$images/.complete"
}
[ -f "$images/.complete" ] || make_images

settings=$work/settings && rm -rf "$settings" && mkdir -p "$settings"  # no file: all three channels
out=$work/out

# measure OUT_DIR COMMAND...: "wall cpu" in seconds, the output folder new.
# perf counts the CPU time of every process and thread the command starts,
# through forks: filterhost under Wine runs in a process that Wine's
# start.exe forks and leaves, which no wait of ours would count.
measure() {
  local dir=$1 start end cpu
  shift
  rm -rf "$dir" && mkdir -p "$dir"
  start=$(date +%s.%N)
  perf stat -x, -e task-clock -o "$work/perf.csv" -- "$@" >/dev/null 2>&1
  cpu=$(awk -F, '$3 == "task-clock" { print $1 / 1000 }' "$work/perf.csv")
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" -v c="$cpu" 'BEGIN { printf "%.3f %.2f\n", b - a, c }'
}

filterhost_run() {  # filterhost_run BIN_DIR OUT_DIR
  local prefix=$PWD/build/$preset/wineprefix
  measure "$2" "$PWD/cmake/wine-run.sh" "$preset" "$prefix" "$1/filterhost.exe" apply "$1/ZK_REV.dll" \
    "$images/*.png" --out-dir "$2" --settings-dir "$settings" --quiet
}
vips_run() {  # vips_run OUT_DIR
  measure "$1" sh -c "ls '$images'/*.png | xargs -P $cores -I{} sh -c 'vips invert \"\$0\" \"$1/\$(basename \"\$0\")$vips_settings\"' {}"
}

"$PWD/cmake/wine-run.sh" "$preset" "$PWD/build/$preset/wineprefix" "${bins[0]}/filterhost.exe" --version >/dev/null
sides=("vips invert, $cores at a time")
for b in "${bins[@]}"; do sides+=("filterhost $preset: ${b/#$PWD\//}"); done
results=$work/runs-$preset.tsv
# REPORT_ONLY=1: the table again from the last run's results and outputs.
[ -n "${REPORT_ONLY:-}" ] || : >"$results"
for round in $(seq "$rounds"); do
  [ -n "${REPORT_ONLY:-}" ] && break
  for side in $(seq 0 $((${#bins[@]}))); do
    for run in $(seq "$runs"); do
      if [ "$side" = 0 ]; then
        got=$(vips_run "$out/vips")
      else
        got=$(filterhost_run "${bins[$((side - 1))]}" "$out/fh$side")
      fi
      echo "$side $round $run $got" >>"$results"
    done
  done
done

bytes() { du -cb "$1"/*.png | tail -1 | cut -f1; }
echo "$files PNGs of 2100 x 1400 to PNG (level 7, every filter), output on disk; $cores cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$rounds rounds of $runs runs: worst median (spread of all runs)"
printf '%-44s %22s %24s %11s %8s %8s\n' side "wall s" "CPU s" bytes "wall x" "CPU x"
python3 - "$results" "${#sides[@]}" <<'EOF' | while IFS=$'\t' read -r side cells; do
import statistics, sys
runs = [line.split() for line in open(sys.argv[1])]
for side in range(int(sys.argv[2])):
    mine = [r for r in runs if r[0] == str(side)]
    cells = []
    for column in (3, 4):
        values = [float(r[column]) for r in mine]
        medians = [statistics.median(float(r[column]) for r in mine if r[1] == rnd) for rnd in sorted({r[1] for r in mine})]
        cells += [max(medians), min(values), max(values)]
    print(side, "\t".join(f"{c:.2f}" for c in cells), sep="\t")
EOF
  read -r wall wall_lo wall_hi cpu cpu_lo cpu_hi <<<"$cells"
  if [ "$side" = 0 ]; then
    vips_wall=$wall vips_cpu=$cpu dir=$out/vips
  else
    dir=$out/fh$side
  fi
  printf '%-44s %7s (%5s-%6s) %8s (%6s-%6s) %11d %8s %8s\n' "${sides[$side]}" "$wall" "$wall_lo" "$wall_hi" "$cpu" \
    "$cpu_lo" "$cpu_hi" "$(bytes "$dir")" "$(awk -v a="$wall" -v b="$vips_wall" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="$cpu" -v b="$vips_cpu" 'BEGIN { printf "%.2f", a / b }')"
done
