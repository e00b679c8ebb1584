#!/usr/bin/env bash
# Renders the options dialog under Xvfb to docs/dialog.png: the 32-bit DLL's
# dialog with red and blue ticked, as a user sees it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target ZK_REV option_probe >/dev/null

work=$(mktemp -d build/render.XXXXXX)
work=$PWD/$work
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
# Wine's desktop lives on the display its server was started with: start
# this prefix's server afresh on ours, and stop it again afterwards.
export WINEPREFIX=$PWD/build/win32/wineprefix
wineserver -k 2>/dev/null || true
trap 'wineserver -k 2>/dev/null; kill $xvfb 2>/dev/null' EXIT
sleep 1

printf '010000000000000001000000' | xxd -r -p > "$work/zk_rev.dat"
cmake/wine-run.sh win32 "$PWD/build/win32/wineprefix" build/win32/bin/option_probe.exe \
  "Z:$(printf '%s/' "$work" | tr / '\\')" > "$work/probe.out" 2>&1 &
probe=$!
for _ in $(seq 100); do grep -q '^ready' "$work/probe.out" && break; sleep 0.1; done
sleep 0.5
read -r x y w h < <(tr -d '\r' < "$work/probe.out" | awk '$1 == "dialog" {print $2, $3, $4, $5}')
import -display "$display" -window root "$work/screen.png"
# ImageMagick's own convert (another one may come first on PATH).
/usr/bin/convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage docs/dialog.png
xdotool key Escape
wait $probe
rm -rf "$work"
echo "wrote docs/dialog.png"
