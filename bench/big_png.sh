#!/usr/bin/env bash
# A 40000 x 25000 PNG (one gigapixel, 3 GB of pixels) through filterhost,
# streamed both ways, against `vips invert` writing at the same settings
# (zlib level 7, every filter tried): wall time and peak resident memory
# (VmHWM) of each, and the output sizes. A measurement, not a test: times
# move by tens of percent from run to run.
# Usage: bench/big_png.sh PRESET (win32 or win64), after the build.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-win32}
bin=$PWD/build/$preset/bin
work=$PWD/build/bench-big-png
width=40000 height=25000 tile=1000

fh=("$PWD/cmake/wine-run.sh" "$preset" "$PWD/build/$preset/wineprefix" "$bin/filterhost.exe")
. tests/support/peak_memory.sh

# Fractal colour with a little noise, a tile repeated: ImageMagick refuses
# to make the whole image under Debian's policy.
make_input() {
  mkdir -p "$work/settings"
  /usr/bin/convert -seed 1 -size ${tile}x${tile} plasma:fractal -attenuate 0.2 +noise Gaussian -depth 8 \
    "rgb:$work/tile.rgb"
  python3 tests/support/tiled_png.py "$work/tile.rgb" $tile $width $height >"$work/big.png"
}

[ -f "$work/big.png" ] || make_input
cd "$work"
echo "input: $(stat -c%s big.png) bytes, ${width} x ${height}, $preset"
measure "filterhost, streamed" "filterhost.exe .*streamed.png" "${fh[@]}" apply "$bin/ZK_REV.dll" big.png -o streamed.png \
  --force --settings-dir settings --quiet
measure "vips invert (compression=7,filter=all)" "vips invert .*vips.png" vips invert big.png \
  "vips.png[compression=7,filter=all]"
ls -l streamed.png vips.png | awk '{printf "%-28s %10d bytes\n", $9, $5}'
