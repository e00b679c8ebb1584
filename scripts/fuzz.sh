#!/usr/bin/env bash
# Runs each fuzz target under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer for SECONDS (default 60) each, starting from its
# committed corpus. A crash fails the run; the input that caused it is kept
# in build/native/fuzz-crashes/TARGET/, ready to be added to
# fuzz/corpus/TARGET/ under a name that says what it caught.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name=${source#fuzz/}
    targets+=("${name%_fuzz.cpp}")
  done
fi

bash scripts/setup.sh
set -a
. cmake/sanitizer_options.env
set +a
cmake --preset native >/dev/null
cmake --build --preset native --target $(printf '%s_fuzz ' "${targets[@]}") >/dev/null

# One target's run; its own log, its own crash folder.
fuzz_one() {
  local target=$1
  local work=build/native/fuzz-work/$target crashes=build/native/fuzz-crashes/$target
  local log=build/native/fuzz-$target.log
  local dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  rm -rf "$work"; mkdir -p "$work" "$crashes"
  if "build/native/bin/${target}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
       -print_final_stats=1 "${dict[@]}" -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    local runs cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
    echo "fuzz: $target: ${runs:-?} executions in ${seconds}s, $cov" >&2
  else
    echo "fuzz: $target FAILED; see $log and $crashes/" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
}

# The targets run side by side, each for the whole time.
echo "fuzz: ${targets[*]} for ${seconds}s each, side by side" >&2
pids=()
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
