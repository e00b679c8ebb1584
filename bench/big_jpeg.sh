#!/usr/bin/env bash
# A 16384 x 16384 JPEG (268 MP) through filterhost, streamed (the baseline
# file) and the whole-image way (its lossless progressive copy, made by
# jpegtran: the same pixels), against `vips invert`: wall time and peak
# resident memory (VmHWM) of each, the output sizes, and
# whether the two filterhost outputs are the same bytes. A measurement,
# not a test: times move by tens of percent from run to run.
# Usage: bench/big_jpeg.sh PRESET (win32 or win64), after the build.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-win32}
bin=$PWD/build/$preset/bin
work=$PWD/build/bench-big-jpeg
size=16384 tile=2048

fh=("$PWD/cmake/wine-run.sh" "$preset" "$PWD/build/$preset/wineprefix" "$bin/filterhost.exe")
. tests/support/peak_memory.sh

# Photo-like content (fractal colour with a little noise), a tile repeated:
# ImageMagick refuses to make the whole image under Debian's policy.
make_input() {
  mkdir -p "$work/settings"
  /usr/bin/convert -seed 1 -size ${tile}x${tile} plasma:fractal -attenuate 0.2 +noise Gaussian -depth 8 \
    "rgb:$work/tile.rgb"
  python3 tests/support/tiled_ppm.py "$work/tile.rgb" $tile $size | cjpeg -quality 85 >"$work/big.jpg"
  jpegtran -copy all -progressive "$work/big.jpg" >"$work/big_progressive.jpg"
}

[ -f "$work/big_progressive.jpg" ] || make_input
cd "$work"
echo "input: $(stat -c%s big.jpg) bytes, ${size} x ${size}, $preset"
measure "filterhost, streamed" "filterhost.exe .*streamed.jpg" "${fh[@]}" apply "$bin/ZK_REV.dll" big.jpg -o streamed.jpg --force --settings-dir settings --quiet
measure "filterhost, whole-image way" "filterhost.exe .*whole.jpg" "${fh[@]}" apply "$bin/ZK_REV.dll" big_progressive.jpg -o whole.jpg --force \
  --settings-dir settings --quiet
measure "vips invert (Q=75)" "vips invert .*vips_default" vips invert big.jpg vips_default.jpg
measure "vips invert (Q=85)" "vips invert .*vips_q85.jpg" vips invert big.jpg "vips_q85.jpg[Q=85]"
measure "vips invert (Q=85, optimize_coding)" "vips invert .*optimized" vips invert big.jpg "vips_q85_optimized.jpg[Q=85,optimize_coding]"
ls -l streamed.jpg whole.jpg vips_*.jpg | awk '{printf "%-28s %10d bytes\n", $9, $5}'
cmp -s streamed.jpg whole.jpg && echo "streamed and whole-image outputs: the same bytes" ||
  echo "streamed and whole-image outputs DIFFER"
