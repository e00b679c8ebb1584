#!/usr/bin/env bash
# wine-run.sh must never delete what it did not make: a folder that exists
# without its marker, such as a user's own Wine prefix, is refused with one
# line and left exactly as it was.
# Usage: wine_run_refuses_test.sh WINE_RUN_SCRIPT
set -euo pipefail
runner=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/users-prefix/drive_c"
echo precious > "$work/users-prefix/drive_c/file.txt"
touch "$work/users-prefix/system.reg"
before=$(cd "$work/users-prefix" && find . | sort)

status=0
"$runner" win32 "$work/users-prefix" cmd /c exit 0 2>"$work/err" || status=$?
after=$(cd "$work/users-prefix" && find . | sort)

fail=0
[ "$status" -eq 2 ] || { echo "FAIL: exit status $status, expected 2" >&2; fail=1; }
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "not made by this script" "$work/err" ||
  { echo "FAIL: expected one line saying why:" >&2; cat "$work/err" >&2; fail=1; }
[ "$before" = "$after" ] && [ "$(cat "$work/users-prefix/drive_c/file.txt")" = precious ] ||
  { echo "FAIL: the folder was changed" >&2; fail=1; }
[ ! -e "$work/users-prefix/.zk_rev_owned" ] || { echo "FAIL: marker written into a foreign folder" >&2; fail=1; }
[ $fail -eq 0 ] && echo "ok: a foreign folder is refused and left as it was"
exit $fail
