#!/usr/bin/env bash
# Compares the outputs of two filterhost builds byte for byte: every image
# of the fuzz corpus and the sample, into every written format, whole and
# streamed, with the metadata kept, stripped and at a quality, and what
# --verbose says of each. For a change that should change no output (a
# move of code): run it with the build before and the build after.
# Usage: scripts/compare_builds.sh OLD_BIN NEW_BIN [win32|win64]
#        (each BIN a folder holding filterhost.exe and ZK_REV.dll)
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1") new=$(realpath "$2") arch=${3:-win32}
work=$(mktemp -d)
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# A corpus file's first byte picks the name its fuzz target gives it (3:
# a TGA's, which has no signature); the image follows.
for ext in png jpg bmp gif tif webp; do
  mkdir -p "$work/in/$ext"
  cp samples/chart.png "$work/in/$ext/chart.png.$ext"
  for f in fuzz/corpus/image_decode/*; do
    name=$(basename "$f").$ext
    [ $(( $(od -An -tu1 -N1 "$f") % 4 )) -eq 3 ] && name=$(basename "$f").tga
    tail -c +2 "$f" >"$work/in/$ext/$name"
  done
done

run() {  # BIN MODE EXT -> the outputs and the messages in $work/out/<which>/<mode>/<ext>
  local bin=$1 which=$2 mode=$3 ext=$4 out
  out=$work/out/$which/$mode/$ext
  mkdir -p "$out" "$work/settings"
  local extra=() env=()
  case $mode in
    strip) extra=(--strip) ;;
    quality) extra=(--quality 80) ;;
    streamed) env=(FILTERHOST_STREAM_ABOVE_PIXELS=0) ;;
  esac
  (cd "$work/in/$ext" && env WINEPREFIX="$work/prefix" WINEARCH="$arch" WINEDEBUG=-all "${env[@]}" \
     wine "$bin/filterhost.exe" apply "$bin/ZK_REV.dll" ./* --out-dir "$out" --settings-dir "$work/settings" \
     --quiet --verbose --jobs 1 "${extra[@]}" >"$out.messages" 2>&1) || true
  # The messages name the build's own folder: not a difference.
  sed -i -e "s#$bin#BIN#g" -e "s#$out#OUT#g" -e "/^wine: /d" "$out.messages"
}

for mode in plain strip quality streamed; do
  for ext in png jpg bmp gif tif webp; do
    run "$old" old "$mode" "$ext"
    run "$new" new "$mode" "$ext"
  done
done
files=$(find "$work/out/old" -type f | wc -l)
if diff -r "$work/out/old" "$work/out/new" >"$work/diff" 2>&1; then
  echo "compare_builds: $files outputs and message files, all identical"
else
  echo "compare_builds: differences among $files outputs and message files:" >&2
  head -n 40 "$work/diff" >&2
  exit 1
fi
