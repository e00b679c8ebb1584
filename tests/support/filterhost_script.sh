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

# expect_refusal NAME MESSAGE INPUT: filterhost refuses INPUT as bad input
# must be refused: status 1, one line on stderr that holds MESSAGE, and no
# output left behind. The output asked for is $refused_output, the
# settings those in the folder $refusal_settings; a test sets both.
refused_output=refused.png refusal_settings=
expect_refusal() {
  local name=$1 message=$2 input=$3
  rm -f "$refused_output"
  local err code lines
  err=$(fh apply "$plugin" "$input" -o "$refused_output" --settings-dir "$refusal_settings" 2>&1 >/dev/null); code=$?
  lines=$(printf '%s\n' "$err" | grep -c .)
  if [ $code -ne 1 ]; then bad "$name: status $code ($err)"; return; fi
  if ! printf '%s' "$err" | grep -qF -- "$message"; then bad "$name: message '$err' lacks '$message'"; return; fi
  if [ "$lines" -ne 1 ]; then bad "$name: $lines lines: $err"; return; fi
  if [ -e "$refused_output" ]; then bad "$name: output exists"; return; fi
  ok "$name: $err"
}
