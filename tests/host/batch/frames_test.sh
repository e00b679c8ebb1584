#!/usr/bin/env bash
# Every frame of a file goes to the plug-in, one call a frame, in the
# file's order, each at its own size; an output that holds one image gets
# the first frame and a warning that counts the rest; a frame the plug-in
# refuses fails the file by its number and leaves nothing behind.
# Usage: frames_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../support/script_test.sh"
parse_runner "$@"
bin=${rest[0]}
im=/usr/bin/convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fh() { "${runner[@]}" "$bin/filterhost.exe" "$@"; }
die() { echo "FAIL set-up: $1"; exit 1; }

mkdir -p s record record_out png_out refused && write_settings s/zk_rev.dat 1 1 1 || die "settings"
# Three frames of their own sizes and places on a 40 x 30 screen.
mkdir -p in
"$im" -delay 20 -size 40x30 xc:red -page +3+5 -size 12x7 xc:blue -page +20+11 -size 9x4 xc:lime \
  -loop 0 in/anim.gif || die "animated GIF"

fh apply "$bin/recording_plugin.dll" in/anim.gif --out-dir record_out --settings-dir record --quiet 2> /dev/null
calls=$(cut -d' ' -f1,2 record/calls.log 2> /dev/null | tr '\n' ',')
[ "$calls" = "40 30,12 7,9 4," ] && ok "one call a frame, in order, each at its own size" ||
  bad "plug-in calls (width height): $calls"

fh apply "$bin/ZK_REV.dll" in/anim.gif -o png_out/anim.png --settings-dir s 2> err_png > /dev/null
status=$?
sed -i 's/\r$//' err_png
if [ $status = 0 ] && grep -q "in/anim.gif: 2 more frames left out: PNG holds one image (.* every frame)$" err_png &&
   [ "$("$im" png_out/anim.png -format '%wx%h' info:)" = 40x30 ]; then
  ok "to PNG: the first frame, and one warning that counts the rest"
else bad "to PNG: status $status, $(cat err_png)"; fi

fh apply "$bin/faulty_refuse_second.dll" in/anim.gif --out-dir refused --settings-dir s 2> err_refused > /dev/null
status=$?
sed -i 's/\r$//' err_refused
if [ $status = 1 ] && grep -q "in/anim.gif: frame 2 of 3: the plug-in refused the image" err_refused &&
   [ -z "$(ls -A refused 2> /dev/null)" ]; then
  ok "a refused frame fails the file by its number, nothing written"
else bad "refused frame: status $status, $(cat err_refused), left: $(ls -A refused 2> /dev/null)"; fi

finish frames
