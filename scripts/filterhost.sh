#!/usr/bin/env bash
# filterhost under Wine, as one command: runs the build's filterhost.exe in
# that build's own Wine prefix, from the folder you are in, so relative
# paths, wildcards and names with spaces work as they do on Windows.
# Usage: scripts/filterhost.sh [--64] COMMAND ARGS...   (see --help)
#   --64   the 64-bit build (it loads 64-bit plug-ins); the 32-bit one otherwise
# Build first with scripts/run.sh. Quote a wildcard ('photos/*.jpg') to let
# filterhost expand it, as it does on Windows; unquoted, the shell does.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
preset=win32
if [ "${1:-}" = "--64" ]; then
  preset=win64
  shift
fi
exe=$root/build/$preset/bin/filterhost.exe
if [ ! -f "$exe" ]; then
  echo "filterhost.sh: no $preset build at $exe; run bash scripts/run.sh first" >&2
  exit 2
fi
exec "$root/cmake/wine-run.sh" "$preset" "$root/build/$preset/wineprefix" "$exe" "$@"
