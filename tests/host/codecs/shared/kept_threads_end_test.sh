#!/usr/bin/env bash
# The process ends while its kept threads are still being created: under
# 32-bit Wine that crashed it now and then (SIGSEGV, status 139, 1 run in
# 100 or so) after all its work was done. The probe starts them with a job
# done at once and returns from main; every run must end with status 0,
# no thread still starting once the pool's exit handler has run.
# Usage: kept_threads_end_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
probe=${rest[0]}/kept_threads_end_probe.exe
runs=${KEPT_THREADS_END_RUNS:-40}

declare -A statuses=()
for ((i = 0; i < runs; i++)); do
  err=$("${runner[@]}" "$probe" 2>&1 >/dev/null); code=$?
  statuses[$code]=$(( ${statuses[$code]:-0} + 1 ))
  [ $code -ne 0 ] && [ -n "$err" ] && last_err=$err
done
summary=$(for code in "${!statuses[@]}"; do printf ' status %s: %s' "$code" "${statuses[$code]}"; done)
if [ "${statuses[0]:-0}" -eq "$runs" ]; then
  ok "$runs runs ending while kept threads start:$summary"
else
  bad "$runs runs ending while kept threads start:$summary ${last_err:-}"
fi

finish "kept_threads_end"
