#!/usr/bin/env bash
# Draws samples/chart.png, the bundled test chart: colour bars, hue and grey
# ramps and pure primaries, so each channel's inversion is plain to see.
set -euo pipefail
cd "$(dirname "$0")/.."
im=/usr/bin/convert
"$im" -size 480x320 xc:white \
  \( -size 480x80 xc:red xc:lime xc:blue xc:cyan xc:magenta xc:yellow xc:black xc:white +append -resize 480x80! \) -geometry +0+0 -composite \
  \( -size 80x480 gradient:'#ff0000-#0000ff' -rotate 90 \) -geometry +0+80 -composite \
  \( -size 80x480 gradient:'#00ff00-#ff00ff' -rotate 90 \) -geometry +0+160 -composite \
  \( -size 80x480 gradient:black-white -rotate 90 \) -geometry +0+240 -composite \
  -fill '#202020' -stroke white -strokewidth 2 -draw 'circle 400,160 440,160' \
  -depth 8 -type TrueColor -define png:exclude-chunks=date,time samples/chart.png
echo "wrote samples/chart.png"
