# Shared by the test scripts: the runner-argument convention, the ok/FAIL
# lines with their tally, a failing set-up step that stops the script at
# once, and the settings file.
# Usage (sourced): parse_runner "$@"   (RUNNER... -- REST...; sets runner and rest)
#                  ok TEXT | bad TEXT | must TEXT CMD... | finish NAME
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/settings_file.sh"

runner=() rest=()
parse_runner() {
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do runner+=("$1"); shift; done
  if [ $# -eq 0 ]; then echo "usage: RUNNER... -- ARGS..." >&2; exit 2; fi
  shift
  rest=("$@")
}

passed=0 failed=0
ok() { echo "ok   $1"; passed=$((passed + 1)); }
bad() { echo "FAIL $1"; failed=$((failed + 1)); }

# A step the test cannot go on without: when it fails, say so and stop,
# rather than report the many differences that would follow from it. The
# step runs as a job of its own, so that a function whose body says
# "set -e" stops at its first failing command (in an "if" it would not).
must() {
  local what=$1 status=0
  shift
  "$@" &
  wait $! || status=$?
  if [ $status -ne 0 ]; then
    echo "SETUP FAILED: $what" >&2
    exit 1
  fi
}

# The closing tally; the script's status.
finish() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
