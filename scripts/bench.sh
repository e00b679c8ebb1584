#!/usr/bin/env bash
# Runs the benchmarks and prints their tables: the row kernels natively
# against memcpy, the straightforward loop and OpenCV, then FilterProc of the
# 32-bit and 64-bit DLLs under Wine against a host's own row copies, then
# filterhost end to end against ImageMagick on images made for the run,
# then a batch of PNGs against `vips invert` in CPU seconds and wall time,
# then batches of 128 files against `xargs -P` of `vips invert`, then one
# file of each format read, its work apart from the start, and a WebP still
# and animation written, the worst of five medians; last,
# docs/speed.png from the results files those two write in build/bench/.
set -euo pipefail
cd "$(dirname "$0")/.."

# matplotlib draws the chart, perf counts the PNG batch's CPU time; the
# tests need neither.
bash scripts/setup.sh python3-matplotlib linux-perf
cmake --preset bench >/dev/null
cmake --build --preset bench
# Measure only kernels that pass their tests in this very build.
ctest --preset bench >build/bench/ctest.log 2>&1 || { cat build/bench/ctest.log >&2; exit 1; }
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target ZK_REV dll_bench filterhost
done

json=build/bench/kernel_bench.json
build/bench/bin/kernel_bench --benchmark_min_time=0.2 --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json >/dev/null
python3 bench/report.py "$json"
echo
echo "FilterProc over 8192 x 8192 through an in-memory host, against the host's copies alone (best of 10):"
for preset in win32 win64; do
  (cd "build/$preset/bin" && ../../../cmake/wine-run.sh "$preset" "$PWD/../wineprefix" ./dll_bench.exe 8192 10)
  WINEPREFIX="$PWD/build/$preset/wineprefix" wineserver -k 2>/dev/null || true
done
for preset in win32 win64; do
  echo
  bench/end_to_end.sh "$preset"
  WINEPREFIX="$PWD/build/$preset/wineprefix" wineserver -k 2>/dev/null || true
done
for preset in win32 win64; do
  echo
  bench/png_cpu.sh "$preset"
  WINEPREFIX="$PWD/build/$preset/wineprefix" wineserver -k 2>/dev/null || true
done
echo
bench/batch_vips.sh win32 win64
for preset in win32 win64; do WINEPREFIX="$PWD/build/$preset/wineprefix" wineserver -k 2>/dev/null || true; done
echo
bench/single_files.sh 5 win32 win64
echo
bench/single_webp.sh 5 5 win32 win64
grep -m1 'model name' /proc/cpuinfo | sed 's/^.*: /cpu: /'
# Debian's own Python, where python3-matplotlib is installed.
/usr/bin/python3 bench/draw_chart.py build/bench docs/speed.png
