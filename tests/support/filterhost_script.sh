# Shared by filterhost's script tests, sourced after parse_runner: the
# build's folder and plug-in, ImageMagick's own convert, a work folder of
# the test's own (kept with FILTERHOST_TEST_KEEP set) to run in, and
# filterhost and a pixel digest as functions.
bin=${rest[0]}
plugin=$bin/ZK_REV.dll
im=/usr/bin/convert   # ImageMagick's own (another convert may come first on PATH)
support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)   # the helpers beside this file

work=$(mktemp -d)
[ -n "${FILTERHOST_TEST_KEEP:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fh() { "${runner[@]}" "$bin/filterhost.exe" "$@"; }
pixels() { "$im" "$1" -depth 8 rgba:- | sha256sum | cut -c1-16; }
