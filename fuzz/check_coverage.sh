#!/usr/bin/env bash
# Fails when a fuzz target's corpus reaches no instrumented code of the
# project outside the fuzz harnesses and test helpers: then the code under
# test was built without coverage instrumentation and libFuzzer cannot see
# it. Only source files count: code from headers, ours or the standard
# library's, is compiled into the harness itself.
# Usage: check_coverage.sh FUZZ_BINARY CORPUS_DIR SOURCE_ROOT
set -euo pipefail
binary=$1 corpus=$2 root=$(realpath "$3")
log=$(mktemp)
trap 'rm -f "$log"' EXIT

"$binary" -runs=0 -print_coverage=1 "$corpus" >"$log" 2>&1 || {
  echo "FAIL: $binary did not run its corpus:" >&2
  tail -n 20 "$log" >&2
  exit 1
}
# Lines look like "COVERED_FUNC: hits: 3 edges: 4/9 Name /path/to/file.cpp:12".
covered=$(grep '^COVERED_FUNC:' "$log" | awk '{print $NF}' | sed 's/:[0-9]*$//' | sort -u)
outside=$(printf '%s\n' "$covered" | grep "^$root/" | grep -E '\.(c|cc|cpp)$' |
          grep -v -e "^$root/fuzz/" -e "^$root/tests/" || true)
if [ -z "$outside" ]; then
  echo "FAIL: $(basename "$binary") reaches no instrumented code outside its harness" >&2
  printf 'covered files:\n%s\n' "$covered" >&2
  exit 1
fi
echo "ok: $(basename "$binary") reaches instrumented code in $(printf '%s\n' "$outside" | wc -l) files outside the harness:"
printf '  %s\n' $outside
