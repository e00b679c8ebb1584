#!/usr/bin/env bash
# WebP written from WebP: one photo-like 14.7-MP still and one 24-frame
# 1280 x 720 animation, each at quality 80 and method 4, through filterhost
# (each build given, run as a user runs it: plain `wine` in the build's
# prefix), `convert -negate` and `vips invert`, in turn, run after run. The
# work of a program is its median time on the file less its median on a
# 16 x 16 file of the same kind (the start and exit, Wine's for
# filterhost). That is done ROUNDS times (5), each of RUNS runs (5): the
# table gives each program's work in every round (its spread), and
# filterhost's work over the faster peer's in the worst round, which a
# target must meet. BEFORE_<preset>=DIR (a folder holding another build's
# filterhost.exe and ZK_REV.dll, e.g. BEFORE_win32=/work/ref/win32) adds that
# build as a row of its own, measured in the same turns, and checks that
# the two write the same bytes.
# Usage: bench/single_webp.sh [ROUNDS] [RUNS] [PRESET...] (default: 5 5 win32
# win64), after the builds. The table also goes, tab-separated, to
# build/bench/single_webp.tsv (or BENCH_RESULTS).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5} runs=${2:-5}
shift 2 || shift $# || true
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(win32 win64)
work=$PWD/build/bench-webp
images=$work/images
im=/usr/bin   # ImageMagick's own programs
quality=80

# The still: smooth fractal colour with a little sensor-like noise, as
# bench/single_files.sh makes it. The animation: 24 windows of it moving
# across, as a pan, coded lossy by img2webp (libwebp's own tool).
if [ ! -f "$images/.complete" ]; then
  rm -rf "$images" && mkdir -p "$images/frames" "$images/tiny_frames"
  "$im/convert" -seed 1 -size 4704x3136 plasma:fractal -blur 0x0.6 -attenuate 0.2 +noise Gaussian -depth 8 \
    "$images/source.png"
  "$im/convert" "$images/source.png" -quality $quality "$images/still.webp"
  "$im/convert" "$images/source.png" -resize 16x16 -quality $quality "$images/tiny_still.webp"
  for i in $(seq -w 0 23); do
    "$im/convert" "$images/source.png" -crop "1280x720+$((10#$i * 140))+$((10#$i * 90))" +repage \
      "$images/frames/$i.png"
    "$im/convert" "$images/frames/$i.png" -resize 16x16! "$images/tiny_frames/$i.png"
  done
  img2webp -loop 0 -lossy -q $quality -d 80 "$images"/frames/*.png -o "$images/anim.webp" >/dev/null 2>&1
  img2webp -loop 0 -lossy -q $quality -d 80 "$images"/tiny_frames/*.png -o "$images/tiny_anim.webp" >/dev/null 2>&1
  rm -rf "$images/frames" "$images/tiny_frames"
  touch "$images/.complete"
fi

ms() { local start; start=$(date +%s%N); "$@" >/dev/null 2>&1 || echo "failed: $*" >&2; echo $(( ($(date +%s%N) - start) / 1000000 )); }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

results=${BENCH_RESULTS:-$PWD/build/bench/single_webp.tsv}
mkdir -p "$(dirname "$results")" "$work/settings"   # no settings file: all three channels
out=$work/out && rm -rf "$out" && mkdir -p "$out"

# Each row: a label and the folder of its filterhost build (or a peer's name).
labels=() dirs=() prefixes=()
for preset in "${presets[@]}"; do
  bin=$PWD/build/$preset/bin
  [ -f "$bin/filterhost.exe" ] || { echo "no $bin/filterhost.exe: $preset left out" >&2; continue; }
  cmake/wine-run.sh "$preset" "$PWD/build/$preset/wineprefix" "$bin/filterhost.exe" --version >/dev/null  # the prefix is up
  before_var=BEFORE_$preset
  if [ -n "${!before_var:-}" ]; then
    labels+=("before $preset") dirs+=("$(realpath "${!before_var}")") prefixes+=("$PWD/build/$preset/wineprefix")
  fi
  labels+=("filterhost $preset") dirs+=("$bin") prefixes+=("$PWD/build/$preset/wineprefix")
done
labels+=(convert vips) dirs+=(- -) prefixes+=(- -)

run() {  # run ROW NAME: one run of row ROW on images/NAME.webp, its ms on stdout
  local row=$1 name=$2 o
  o=$out/$(tr ' ' _ <<<"${labels[$row]}")_$name.webp
  case ${labels[$row]} in
    convert) ms "$im/convert" "$images/$name.webp" -negate -quality $quality "$o" ;;
    vips) ms vips invert "$images/$name.webp[n=-1]" "${o}[Q=$quality]" ;;
    *)
      WINEPREFIX=${prefixes[$row]} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        ms wine "${dirs[$row]}/filterhost.exe" apply "${dirs[$row]}/ZK_REV.dll" "$images/$name.webp" -o "$o" \
        --force --quiet --quality $quality --settings-dir "$work/settings" ;;
  esac
}

title="WebP to WebP at quality $quality, method 4: work (the file less 16 x 16) in ms, medians of $runs runs in each of $rounds rounds; $(date -u '+%d %B %Y %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "$title"
printf '# %s\n' "$title" > "$results"
printf '%-8s %-18s %-34s %7s %11s %10s\n' file program "work in each round" worst "worst x peer" bytes
printf 'file\tprogram\trounds\tworst\tworst_x_faster_peer\tbytes\n' >> "$results"
for file in still anim; do
  declare -A rounds_of=() ratios=()
  for _ in $(seq "$rounds"); do
    declare -A times=() work_of=()
    for _ in $(seq "$runs"); do
      for row in "${!labels[@]}"; do
        for name in "$file" "tiny_$file"; do times[$row,$name]+=" $(run "$row" "$name")"; done
      done
    done
    for row in "${!labels[@]}"; do
      work_of[$row]=$(( $(median <<<"${times[$row,$file]}") - $(median <<<"${times[$row,tiny_$file]}") ))
      rounds_of[$row]+=" ${work_of[$row]}"
    done
    im_row=$(( ${#labels[@]} - 2 )) vips_row=$(( ${#labels[@]} - 1 ))
    peer=${work_of[$im_row]}
    [ "${work_of[$vips_row]}" -ge "$peer" ] || peer=${work_of[$vips_row]}
    for row in "${!labels[@]}"; do
      ratios[$row]+=" $(awk -v a="${work_of[$row]}" -v b="$peer" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    done
    unset times work_of
  done
  for row in "${!labels[@]}"; do
    worst=$(tr ' ' '\n' <<<"${rounds_of[$row]}" | grep . | sort -n | tail -1)
    worst_ratio=-
    [[ ${labels[$row]} == convert || ${labels[$row]} == vips ]] ||
      worst_ratio=$(tr ' ' '\n' <<<"${ratios[$row]}" | grep . | sort -n | tail -1)
    o=$out/$(tr ' ' _ <<<"${labels[$row]}")_$file.webp
    cells=("$file" "${labels[$row]}" "${rounds_of[$row]# }" "$worst" "$worst_ratio" "$(stat -c%s "$o" 2>/dev/null || echo -)")
    printf '%-8s %-18s %-34s %7s %11s %10s\n' "${cells[@]}"
    (IFS=$'\t'; echo "${cells[*]}") >> "$results"
  done
  for row in "${!labels[@]}"; do
    [[ ${labels[$row]} == "before "* ]] || continue
    preset=${labels[$row]#before }
    if cmp -s "$out/before_${preset}_$file.webp" "$out/filterhost_${preset}_$file.webp"; then
      echo "$file, $preset: the build before and this one write the same bytes"
    else
      echo "$file, $preset: the build before and this one write DIFFERENT bytes"
    fi
  done
  unset rounds_of ratios
done
