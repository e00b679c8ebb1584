#!/usr/bin/env bash
# filterhost on batches under Wine: many workers write the same files, byte
# for byte, and say the same things in the same order as one worker, bad
# files among them; wildcards expanded by the program; names outside the
# ANSI code page and with spaces; a plug-in that passes no row buffer.
# Usage: filterhost_batch_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../support/script_test.sh"
parse_runner "$@"
bin=${rest[0]}
plugin=$bin/ZK_REV.dll
root=$(cd "$(dirname "$0")/../../.." && pwd)
im=/usr/bin/convert   # ImageMagick's own (another convert may come first on PATH)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fh() { "${runner[@]}" "$bin/filterhost.exe" "$@"; }
pixels() { "$im" "$1" -depth 8 rgba:- | sha256sum | cut -c1-16; }
settings() { write_settings "$4/zk_rev.dat" "$1" "$2" "$3"; }
die() { echo "FAIL set-up: $1"; exit 1; }

mkdir -p in s_all && settings 1 1 1 s_all || die "settings"
"$im" -seed 3 -size 1600x1200 plasma: in/big.png &&
  "$im" rose: in/rose.png && "$im" logo: -resize 40% -quality 90 in/logo.jpg &&
  "$im" wizard: -resize 30% -type TrueColor in/wizard.bmp && "$im" rose: -compress None in/tga_rose.tga &&
  "$im" rose: \( +clone -fx 'i/w' \) -alpha off -compose CopyOpacity -composite in/alpha.png &&
  "$im" granite: -colorspace Gray in/grey.png && "$im" -seed 5 -size 300x200 plasma: in/plasma.jpg &&
  "$im" -seed 6 -size 200x300 plasma: in/plasma2.png && printf 'not an image' > in/text.png || die "fixtures"

# --- many workers against one, and without the flush to disk
# The first file fails last, when its output cannot take its name (a folder
# holds it); the second fails at once. Messages in the order the files
# finish would put the second first.
inputs=(in/big.png in/text.png in/rose.png in/logo.jpg in/wizard.bmp in/tga_rose.tga in/alpha.png in/grey.png
        in/plasma.jpg in/plasma2.png)
good=(rose.png logo.jpg wizard.bmp tga_rose.tga alpha.png grey.png plasma.jpg plasma2.png)
for run in one many default noflush; do
  mkdir -p "out_$run/big.png"
  case $run in one) jobs=(--jobs 1) ;; many) jobs=(--jobs 8) ;; default) jobs=() ;; noflush) jobs=(--no-flush) ;; esac
  fh apply "$plugin" "${inputs[@]}" --out-dir "out_$run" --settings-dir s_all --force "${jobs[@]}" \
    2> "err_$run" > /dev/null
  echo $? > "status_$run"
  sed -i "s/out_$run/OUT/g; s/\r$//" "err_$run"
done
# The folder in the way of the first output, the second file, the count.
mapfile -t lines < err_one
if [ "$(cat status_one)" = 1 ] && [ ${#lines[@]} = 3 ] && [[ ${lines[0]} == *'big.png: cannot write: '* ]] &&
   [[ ${lines[1]} == *'in/text.png: unsupported image format'* ]] && [[ ${lines[2]} == *'2 of 10 files failed' ]]; then
  ok "one worker: status 1, messages in input order"
else bad "one worker: status $(cat status_one), messages: $(cat err_one)"; fi
[ "$(pixels out_one/rose.png)" = "$("$im" in/rose.png -negate -depth 8 rgba:- | sha256sum | cut -c1-16)" ] &&
  ok "one worker: results are the filter's" || bad "one worker: rose.png is not the negated input"
# --no-flush skips the flush alone: the same files, the same failure of
# the first when it takes its name.
for run in many default noflush; do
  same=1
  for f in "${good[@]}"; do
    [ -f "out_one/$f" ] && cmp -s "out_one/$f" "out_$run/$f" || { same=0; bad "$run workers: $f differs or is missing"; }
  done
  [ "$(ls out_one | sort)" = "$(ls "out_$run" | sort)" ] || { same=0; bad "$run workers: other files: $(ls "out_$run")"; }
  [ $same = 1 ] && ok "$run workers: the same ${#good[@]} files, byte for byte, as one worker"
  if cmp -s err_one "err_$run" && [ "$(cat "status_$run")" = 1 ]; then ok "$run workers: the same messages, in the same order"
  else bad "$run workers: status $(cat "status_$run"), messages: $(cat "err_$run")"; fi
done

# The plug-in is called from one thread, one image at a time, in input
# order, while eight workers read and write: images of 16 widths, given in
# an order that is neither sorted nor the order of their sizes on disk.
mkdir -p sizes record record_out
widths=(37 12 90 5 64 21 77 3 50 18 99 8 43 71 26 60)
for i in "${!widths[@]}"; do
  "$im" -seed "$i" -size "${widths[$i]}x$(( 200 - widths[$i] ))" plasma: "sizes/s$i.png" || die "sized fixtures"
  sized+=("sizes/s$i.png")
done
fh apply "$bin/recording_plugin.dll" "${sized[@]}" --out-dir record_out --settings-dir record --jobs 8 --quiet
seen=$(cut -d' ' -f1 record/calls.log | tr '\n' ' ')
threads=$(cut -d' ' -f3 record/calls.log | sort -u | wc -l)
if [ "$seen" = "${widths[*]} " ] && [ "$threads" = 1 ] && ! grep -q overlap record/calls.log; then
  ok "the plug-in saw the 16 images in input order, from one thread, one at a time"
else bad "plug-in calls: widths $seen; $threads threads; $(grep -c overlap record/calls.log) overlapping"; fi

# The progress line of a batch: files done of the total, and the file now.
if command -v script >/dev/null; then
  printf -v cmd '%q ' "${runner[@]}" "$bin/filterhost.exe" apply "$plugin" in/rose.png in/plasma.jpg in/grey.png \
    --out-dir out_progress --settings-dir s_all --force
  mkdir -p out_progress
  shown=$(script -qec "$cmd" /dev/null | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr '\r' '\n')
  if printf '%s\n' "$shown" | grep -q '^0/3 done, rose\.png' && printf '%s\n' "$shown" | grep -q '^[0-2]/3 done, grey\.png'; then
    ok "batch progress shows files done of the total and the current file"
  else bad "batch progress: $shown"; fi
fi

# --- failures: one line each for the file concerned, status and files as stated
# expect NAME STATUS MESSAGE ARGS...: the status, and MESSAGE on exactly one line.
expect() {
  local name=$1 status=$2 message=$3
  shift 3
  local err code
  err=$(fh "$@" 2>&1 >/dev/null); code=$?
  err=${err//$'\r'/}
  if [ $code -ne "$status" ]; then bad "$name: status $code, expected $status ($err)"; return 1; fi
  if [ "$(printf '%s\n' "$err" | grep -cF -- "$message")" -ne 1 ]; then bad "$name: '$err' lacks one '$message'"; return 1; fi
  ok "$name: $(printf '%s\n' "$err" | grep -F -- "$message")"
}

mkdir -p null_out
expect "plug-in passes no row buffer" 1 "passed no row buffer; no output written" \
  apply "$bin/faulty_null_buffer.dll" in/rose.png -o null_out/o.png --settings-dir s_all
[ -z "$(ls -A null_out)" ] && ok "no output from a plug-in without a row buffer" || bad "left: $(ls -A null_out)"

# A crash on the first image leaves nothing of the files read ahead of it.
mkdir -p crash_out
expect "plug-in crashes in a batch" 3 "the plug-in crashed" \
  apply "$bin/faulty_crash.dll" in/rose.png in/grey.png in/plasma.jpg in/alpha.png --out-dir crash_out --settings-dir s_all
[ -z "$(ls -A crash_out)" ] && ok "nothing written after the crash" || bad "after the crash: $(ls -A crash_out)"

# A crash on the third image: the two before it are written whole and their
# messages come first, as they would one file at a time.
mkdir -p crash3_out
err=$(fh apply "$bin/faulty_crash_third.dll" in/rose.png in/text.png in/grey.png in/plasma.jpg in/alpha.png \
        --out-dir crash3_out --settings-dir s_all 2>&1 >/dev/null); code=$?
mapfile -t lines < <(printf '%s\n' "${err//$'\r'/}")
if [ $code = 3 ] && [ ${#lines[@]} = 2 ] && [[ ${lines[0]} == *'in/text.png: unsupported image format'* ]] &&
   [[ ${lines[1]} == *"the plug-in crashed"*"'in/plasma.jpg'"* ]] && [ "$(ls crash3_out | tr '\n' ' ')" = "grey.png rose.png " ] &&
   [ "$(pixels crash3_out/rose.png)" = "$(pixels in/rose.png)" ] && [ "$(pixels crash3_out/grey.png)" = "$(pixels in/grey.png)" ]; then
  ok "a crash on the third image: the files before it written whole, their messages first"
else bad "crash on the third image: status $code, $err, wrote $(ls -A crash3_out)"; fi

# An output that is another file's input is refused before anything is written.
mkdir -p other && cp in/logo.jpg other/rose.png && kept=$(sha256sum < other/rose.png)
expect "output is another input" 1 "is the input 'other/rose.png'; an input is never overwritten" \
  apply "$plugin" in/rose.png other/rose.png --out-dir other --settings-dir s_all --force
[ "$(sha256sum < other/rose.png)" = "$kept" ] && ok "the other input is untouched" || bad "the other input changed"

expect "--jobs 0" 2 "--jobs takes 1 to 64" apply "$plugin" in/rose.png --out-dir other --jobs 0
expect "--jobs without a number" 2 "--jobs needs a number" apply "$plugin" in/rose.png --out-dir other --jobs

# --- wildcards, expanded by filterhost in name order, case aside
mkdir -p wild wild_out
cp in/rose.png wild/a.png && cp in/grey.png wild/B.PNG && cp in/logo.jpg wild/c.jpg && cp in/plasma2.png "wild/Ελληνικά.png" &&
  mkdir wild/folder.png || die "wildcard fixtures"
fh apply "$plugin" 'wild/*.png' --out-dir wild_out --settings-dir s_all --quiet; code=$?
listed=$(cd wild_out && ls | LC_ALL=C sort | tr '\n' ' ')
if [ $code = 0 ] && [ "$listed" = "B.PNG a.png Ελληνικά.png " ] && cmp -s wild_out/a.png out_one/rose.png; then
  ok "wildcard *.png: every PNG whatever its case, no folder, no JPEG"
else bad "wildcard *.png: status $code, wrote $listed"; fi
err=$(fh apply "$plugin" 'wild/?.jpg' 'wild/*.gif' 'wild/a.*' --out-dir wild_out --settings-dir s_all --force 2>&1 >/dev/null)
code=$? err=${err//$'\r'/}
if [ $code = 1 ] && [ "$err" = "$(printf '%s\n' 'filterhost: wild/*.gif: no file matches' 'filterhost: 1 of 3 files failed')" ] &&
   [ -f wild_out/c.jpg ]; then
  ok "a pattern with no match is one line for that argument; the others go on"
else bad "no match: status $code, $err"; fi
expect "wildcards in a folder part" 1 "wildcards are expanded only in the last part of a path" \
  apply "$plugin" 'wi*/a.png' --out-dir wild_out --settings-dir s_all
expect "-o with a pattern for two files" 2 "-o takes a single input" \
  apply "$plugin" 'wild/[aB]*' 'wild/*.PNG' -o wild_out/one.png --settings-dir s_all
# The '?' of a long-path prefix is no wildcard (drive Z: is Wine's root).
long="\\\\?\\Z:$(pwd | tr / '\\')\\wild"
mkdir -p long_out
fh apply "$plugin" "$long\\a.png" "$long\\B*" --out-dir long_out --settings-dir s_all --quiet
[ -f long_out/a.png ] && [ -f long_out/B.PNG ] && ok "a long-path prefix, with and without a wildcard" ||
  bad "long-path prefix: $(ls long_out 2>&1)"
# Name order: the messages of failing matches come sorted by name.
printf x > wild/z1.bmp && printf x > wild/Y2.bmp && printf x > wild/x3.bmp
err=$(fh apply "$plugin" 'wild/*.bmp' --out-dir wild_out --settings-dir s_all 2>&1 >/dev/null | cut -d: -f2 | tr -d ' \r' | tr '\n' ' ')
[ "$err" = "wild/x3.bmp wild/Y2.bmp wild/z1.bmp 3of3filesfailed " ] && ok "matches in name order, case aside" || bad "order: $err"

# --- names outside the ANSI code page, and with spaces
mkdir -p "my pictures" "out dir" "my settings" "plug-ins Δ" || die "folders"
settings 1 0 0 "my settings" && cp in/rose.png "my pictures/Ελληνικά 漢字.png" && cp "$plugin" "plug-ins Δ/Ζ rev.dll" ||
  die "name fixtures"
"$im" in/rose.png -channel R -negate ref_red.png
fh apply "plug-ins Δ/Ζ rev.dll" "my pictures/Ελληνικά 漢字.png" --out-dir "out dir" --settings-dir "my settings" --quiet
if [ -f "out dir/Ελληνικά 漢字.png" ] && [ "$(pixels "out dir/Ελληνικά 漢字.png")" = "$(pixels ref_red.png)" ]; then
  ok "Greek and CJK names with spaces: plug-in, input, output and settings folder"
else bad "non-ANSI names: $(ls "out dir")"; fi
fh apply "$plugin" "my pictures/Ελληνικά 漢字.png" -o "out dir/写真 α.bmp" --settings-dir "my settings" --quiet
[ "$(pixels "out dir/写真 α.bmp")" = "$(pixels ref_red.png)" ] && ok "-o with a non-ANSI name" ||
  bad "-o with a non-ANSI name: $(ls "out dir")"
fh apply "$plugin" "my pictures/Ελ*" --out-dir "out dir" --settings-dir "my settings" --force --quiet &&
  [ "$(pixels "out dir/Ελληνικά 漢字.png")" = "$(pixels ref_red.png)" ] && ok "a wildcard over non-ANSI names" ||
  bad "a wildcard over non-ANSI names"
expect "a message names a non-ANSI file as it is" 1 "my pictures/Ωμέγα.png: cannot read: no such file" \
  apply "$plugin" "my pictures/Ωμέγα.png" --out-dir "out dir" --settings-dir "my settings"
mkdir -p "ρυθμίσεις" && settings 1 0 0 "ρυθμίσεις"
err=$(fh apply "$plugin" in/rose.png -o red_elsewhere.png --settings-dir "ρυθμίσεις" 2>&1 >/dev/null); code=$?
err=${err//$'\r'/}
if { [ $code = 0 ] && [ "$(pixels red_elsewhere.png)" = "$(pixels ref_red.png)" ]; } ||
   { [ $code = 2 ] && [ "$err" != "${err/outside the ANSI code page/}" ] && [ ! -e red_elsewhere.png ]; }; then
  ok "a settings folder outside the ANSI code page: used by its short name, or refused in one line (status $code)"
else bad "non-ANSI settings folder: status $code, $err"; fi

# --- the wrapper that runs a build under Wine, from the caller's folder
case $bin in */win64/bin) preset=win64 flag=(--64) ;; *) preset=win32 flag=() ;; esac
if [ "$(realpath "$bin")" = "$(realpath -m "$root/build/$preset/bin")" ]; then
  bash "$root/scripts/filterhost.sh" "${flag[@]}" apply "$plugin" "my pictures/Ελληνικά 漢字.png" -o "wrapped out.png" \
    --settings-dir s_all --quiet
  cmp -s "wrapped out.png" out_one/rose.png && ok "scripts/filterhost.sh runs the $preset build here" ||
    bad "scripts/filterhost.sh ${flag[*]}: no result"
fi

finish "filterhost batches"
