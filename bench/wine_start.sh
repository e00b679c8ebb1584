#!/usr/bin/env bash
# What of filterhost's start under Wine is filterhost's own: in the build's
# prefix, in turn, run after run, the medians of RUNS runs (15) in ms of
#   - a program that does nothing (Wine's start and exit alone),
#   - one that loads the plug-in and returns (the least any `apply` costs:
#     the plug-in imports USER32, whose start is Wine's too),
#   - one that also imports SHELL32 and USER32 as filterhost does,
#   - `filterhost --version` (its imports and static initialisers, no plug-in),
#   - `filterhost apply` on a 16 x 16 PNG.
# The small programs are built here with the build's own compiler.
# Usage: bench/wine_start.sh [PRESET] [RUNS] (default win32 15), after the build.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-win32} runs=${2:-15}
bin=$PWD/build/$preset/bin prefix=$PWD/build/$preset/wineprefix
work=$PWD/build/bench-start-$preset
mkdir -p "$work/settings"
cc=$([ "$preset" = win64 ] && echo x86_64-w64-mingw32-gcc || echo i686-w64-mingw32-gcc)

cat >"$work/nothing.c" <<'EOF'
int main(void) { return 0; }
EOF
cat >"$work/load_plugin.c" <<'EOF'
#include <windows.h>
int main(int argc, char **argv) { return argc < 2 || LoadLibraryA(argv[1]) == NULL; }
EOF
cat >"$work/filterhost_imports.c" <<'EOF'
#include <windows.h>
#include <shellapi.h>
int main(int argc, char **argv) {
    int n;
    WCHAR s[2] = {'a', 0};
    CharUpperW(s);  /* USER32, as filterhost imports it, without a window */
    LPWSTR *args = CommandLineToArgvW(GetCommandLineW(), &n);
    return args == NULL || argc < 2 || LoadLibraryA(argv[1]) == NULL;
}
EOF
for p in nothing load_plugin filterhost_imports; do
  "$cc" -O2 -s -static "$work/$p.c" -o "$work/$p.exe" -lshell32 -luser32
done
convert -size 16x16 plasma:fractal -depth 8 "$work/tiny.png"

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cmake/wine-run.sh "$preset" "$prefix" "$bin/filterhost.exe" --version >/dev/null   # the prefix is up first
ms() { local start; start=$(date +%s%N); "$@" >/dev/null 2>&1; echo $(( ($(date +%s%N) - start) / 1000000 )); }
names=("nothing" "load the plug-in" "filterhost's imports, the plug-in" "filterhost --version" "filterhost apply, 16 x 16")
declare -A times
for _ in $(seq "$runs"); do
  times[0]+=" $(ms wine "$work/nothing.exe")"
  times[1]+=" $(ms wine "$work/load_plugin.exe" "$bin/ZK_REV.dll")"
  times[2]+=" $(ms wine "$work/filterhost_imports.exe" "$bin/ZK_REV.dll")"
  times[3]+=" $(ms wine "$bin/filterhost.exe" --version)"
  times[4]+=" $(ms wine "$bin/filterhost.exe" apply "$bin/ZK_REV.dll" "$work/tiny.png" -o "$work/out.png" --force --quiet \
    --settings-dir "$work/settings")"
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
least() { tr ' ' '\n' | grep . | sort -n | head -1; }
echo "$preset, $runs runs each in turn, ms; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-36s %7s %7s\n' program median least
for i in 0 1 2 3 4; do printf '%-36s %7s %7s\n' "${names[$i]}" "$(median <<<"${times[$i]}")" "$(least <<<"${times[$i]}")"; done
