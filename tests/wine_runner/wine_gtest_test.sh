#!/usr/bin/env bash
# wine-gtest.sh runs a GoogleTest program once more only when it was killed
# after every test passed; any other failure stands. A stand-in for
# wine-run.sh plays the program, from a script of how each run ends.
# Usage: wine_gtest_test.sh
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/support/script_test.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/cmake/wine-gtest.sh" "$work/"
# Each run takes the next line of `plan`: "pass", "fail" or "crash-after-pass",
# and counts itself in `runs`.
cat > "$work/wine-run.sh" <<'STANDIN'
#!/usr/bin/env bash
dir=$(dirname "$0")
n=$(($(cat "$dir/runs" 2> /dev/null || echo 0) + 1))
echo $n > "$dir/runs"
case $(sed -n "${n}p" "$dir/plan") in
  pass) echo "[  PASSED  ] 1 test."; exit 0 ;;
  fail) echo "[  FAILED  ] 1 test, listed below:"; exit 1 ;;
  crash-after-pass) echo "[  PASSED  ] 1 test."; kill -SEGV $$ ;;
  crash) kill -SEGV $$ ;;
esac
STANDIN
chmod +x "$work/wine-run.sh"

while read -r plan want_status want_runs what; do
  printf '%s\n' ${plan//,/ } > "$work/plan"
  rm -f "$work/runs"
  "$work/wine-gtest.sh" win32 prefix program.exe > /dev/null 2>&1
  status=$?
  runs=$(cat "$work/runs")
  if [ "$status" = "$want_status" ] && [ "$runs" = "$want_runs" ]; then ok "$what"
  else bad "$what: status $status after $runs runs, wanted $want_status after $want_runs"; fi
done <<'CASES'
pass 0 1 a clean run is run once
fail 1 1 a failing test is not run again
crash 139 1 a crash before the report is not run again
crash-after-pass,pass 0 2 killed after passing: run once more, and its pass stands
crash-after-pass,crash-after-pass 139 2 killed after passing twice: fails
CASES

finish wine_gtest
