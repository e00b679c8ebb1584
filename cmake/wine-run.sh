#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix, creating the
# prefix on first use.  Usage: wine-run.sh win32|win64 PREFIX PROGRAM [ARGS...]
#
# Wine's server and its helper processes outlive the program they were
# started for and inherit its standard streams; started from a test runner
# they would hold its pipes open and make every test wait for them. So the
# prefix gets a persistent server, booted once with its streams on
# /dev/null, and later programs join it.
#
# A prefix that this script did not make is never touched: a folder that
# exists without our marker may be someone's own Wine prefix.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: wine-run.sh win32|win64 PREFIX PROGRAM [ARGS...]" >&2
  exit 2
fi
arch=$1 prefix=$(realpath -m "$2")
shift 2
owned=$prefix/.zk_rev_owned ready=$prefix/.zk_rev_ready

export WINEPREFIX=$prefix WINEARCH=$arch
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

mkdir -p "$(dirname "$prefix")"
{
  flock 9
  if [ ! -f "$ready" ]; then
    if [ -e "$prefix" ] && [ ! -f "$owned" ]; then
      echo "wine-run.sh: $prefix exists and was not made by this script; refusing to use it (choose a new folder)" >&2
      exit 2
    fi
    # Ours, left half-made by an interrupted boot: start it again.
    rm -rf "$prefix"
    mkdir -p "$prefix"
    touch "$owned"
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    # Without a window manager (Xvfb) Wine would wait for one each time a
    # window hides; unmanaged windows close at once and get Wine's frame.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 9>&-
    mkdir -p "$prefix/drive_c/windows/Fonts"
    for font in /usr/share/wine/fonts/*.ttf; do
      [ -e "$font" ] && ln -sf "$font" "$prefix/drive_c/windows/Fonts/"
    done
    wineserver -w 9>&-
    touch "$ready"
  fi
  # Start a persistent server unless one runs for this prefix already
  # (then it answers 2), and let it start Wine's helpers now, away from the
  # caller's pipes.
  if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    wine wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
} 9>"$prefix.lock"

exec wine "$@"
