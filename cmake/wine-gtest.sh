#!/usr/bin/env bash
# Runs a GoogleTest program under Wine as wine-run.sh does, with one
# allowance: Wine's process teardown on a loaded machine now and then ends
# a program with a segmentation fault after its last test has passed and
# its report is written. Such a run, and only such a run (every test
# passed, none failed, then killed by a signal), is run once more; a
# program that does it twice, or that fails any other way, fails.
#
# The output goes to a file and is shown when the program ends: Wine's
# helper processes may hold a pipe open long after the program is gone,
# and a reader of the pipe would wait for them.
# Usage: wine-gtest.sh win32|win64 PREFIX PROGRAM [ARGS...]
set -uo pipefail

here=$(dirname "$0")
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run() {
  "$here/wine-run.sh" "$@" > "$log" 2>&1 < /dev/null
  status=$?
  cat "$log"
}
crashed_after_passing() {
  [ "$status" -ge 128 ] && grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log"
}

run "$@"
if crashed_after_passing; then
  echo "wine-gtest.sh: the program was killed by signal $((status - 128)) after every test passed; running it once more"
  run "$@"
fi
exit "$status"
