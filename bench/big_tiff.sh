#!/usr/bin/env bash
# A 16384 x 16384 RGB TIFF (268 MP, LZW with the horizontal predictor)
# through filterhost, streamed both ways and the whole-image way (the same
# bytes), against `vips invert` and ImageMagick's `convert -negate` writing
# the same compression: wall time and peak resident memory (VmHWM) of each,
# and the output sizes. A measurement, not a test: times move by tens of
# percent from run to run.
# Usage: bench/big_tiff.sh PRESET (win32 or win64), after the build.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-win32}
bin=$PWD/build/$preset/bin
work=$PWD/build/bench-big-tiff
size=16384 tile=1024

fh=("$PWD/cmake/wine-run.sh" "$preset" "$PWD/build/$preset/wineprefix" "$bin/filterhost.exe")
. tests/support/peak_memory.sh

# Fractal colour with a little noise, a tile repeated, as a BMP that
# filterhost itself writes as TIFF: ImageMagick refuses to make the whole
# image under Debian's policy.
make_input() {
  mkdir -p "$work/settings"
  /usr/bin/convert -seed 1 -size ${tile}x${tile} plasma:fractal -attenuate 0.2 +noise Gaussian -depth 8 \
    "rgb:$work/tile.rgb"
  python3 tests/support/tiled_ppm.py "$work/tile.rgb" $tile $size bmp >"$work/big.bmp"
  "${fh[@]}" apply "$bin/ZK_REV.dll" "$work/big.bmp" -o "$work/big.tif" --force --settings-dir "$work/settings" --quiet
  rm "$work/big.bmp"
}

[ -f "$work/big.tif" ] || make_input
cd "$work"
echo "input: $(stat -c%s big.tif) bytes, ${size} x ${size}, LZW, predictor 2, $preset"
measure "filterhost, streamed" "filterhost.exe .*streamed.tif" "${fh[@]}" apply "$bin/ZK_REV.dll" big.tif \
  -o streamed.tif --force --settings-dir settings --quiet
# The whole image (805 MB, its file and its output beside it) is more than
# the 32-bit build's address space holds: it says so there.
rm -f whole.tif
FILTERHOST_STREAM_ABOVE_PIXELS=$((1 << 40)) measure "filterhost, whole image" "filterhost.exe .*whole.tif" "${fh[@]}" \
  apply "$bin/ZK_REV.dll" big.tif -o whole.tif --force --settings-dir settings --quiet || true
[ -f whole.tif ] || echo "(the whole-image way failed)"
if [ -f whole.tif ]; then
  cmp -s streamed.tif whole.tif && echo "streamed and whole-image outputs: the same bytes" ||
    echo "streamed and whole-image outputs DIFFER"
fi
measure "vips invert (lzw, predictor)" "vips invert .*vips.tif" vips invert big.tif \
  "vips.tif[compression=lzw,predictor=horizontal]"
rm -f im.tif
measure "convert -negate (LZW, predictor 2)" "convert big.tif" /usr/bin/convert big.tif -negate -compress LZW \
  -define tiff:predictor=2 im.tif || true
[ -f im.tif ] || echo "(ImageMagick refused it)"
ls -l streamed.tif whole.tif vips.tif im.tif 2>/dev/null | awk '{printf "%-28s %10d bytes\n", $9, $5}' || true
