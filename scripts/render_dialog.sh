#!/usr/bin/env bash
# Renders the options dialog under Xvfb to docs/dialog.png: the 32-bit DLL's
# dialog with red and blue ticked, as a user sees it. It uses a display and
# a Wine prefix of its own, so it can run beside the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target ZK_REV option_probe >/dev/null

. scripts/lib/display.sh
start_display 800x600 || { echo "render_dialog: could not start Xvfb" >&2; exit 1; }
prefix=$PWD/build/win32/render-prefix
work=$(mktemp -d "$PWD/build/render.XXXXXX")
probe=
cleanup() {
  [ -z "$probe" ] || kill "$probe" 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

. scripts/lib/settings_file.sh
write_settings "$work/zk_rev.dat" 1 0 1
cmake/wine-run.sh win32 "$prefix" build/win32/bin/option_probe.exe \
  "Z:$(printf '%s/' "$work" | tr / '\\')" > "$work/probe.out" 2>&1 &
probe=$!
for _ in $(seq 300); do grep -q '^ready' "$work/probe.out" && break; sleep 0.1; done
if ! grep -q '^ready' "$work/probe.out"; then
  echo "render_dialog: the dialog never appeared:" >&2
  cat "$work/probe.out" >&2
  exit 1
fi
sleep 0.5
read -r x y w h < <(tr -d '\r' < "$work/probe.out" | awk '$1 == "dialog" {print $2, $3, $4, $5}')
import -display "$DISPLAY" -window root "$work/screen.png"
# ImageMagick's own convert (another one may come first on PATH).
/usr/bin/convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage docs/dialog.png
xdotool key Escape
wait "$probe"
probe=
echo "wrote docs/dialog.png"
