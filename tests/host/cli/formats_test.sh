#!/usr/bin/env bash
# `filterhost formats` prints one line a format, and the README's table of
# formats says the same, cell for cell; an argument is a usage error.
# Usage: formats_test.sh RUNNER... -- BIN_DIR README
set -uo pipefail

. "$(dirname "$0")/../../support/script_test.sh"
parse_runner "$@"
readme=$(cd "$(dirname "${rest[1]}")" && pwd)/$(basename "${rest[1]}")
. "$(dirname "$0")/../../support/filterhost_script.sh"

# The command's columns stand two spaces or more apart; the README's
# between bars. Both as one line of cells a row, joined by tabs.
command_rows() { tr -d '\r' | sed -E '/^$/d; s/ +$//; s/  +/\t/g'; }
readme_rows() {
  sed -n '/^| format |/,/^$/p' "$readme" | sed -E '/^\|-/d; /^$/d; s/^\| //; s/ \|$//; s/ \| /\t/g'
}

printed=$(fh formats | command_rows)
[ "$(printf '%s\n' "$printed" | wc -l)" -gt 5 ] && ok "formats prints a line a format" || bad "formats printed: $printed"
listed=$(readme_rows)
if [ "$printed" = "$listed" ]; then ok "the README's table is the command's"
else bad "the README's table differs from the command's:"; diff <(printf '%s\n' "$listed") <(printf '%s\n' "$printed"); fi
for row in "PNG	.png	yes	yes	first only" "GIF	.gif	yes	yes	every	comments	no"; do
  printf '%s\n' "$printed" | grep -qF "$row" && ok "a row begins: ${row//	/ | }" || bad "no row begins: ${row//	/ | }"
done
fh formats extra >/dev/null 2>&1
[ $? -eq 2 ] && ok "an argument is a usage error" || bad "formats extra: not a usage error"

finish formats_test
