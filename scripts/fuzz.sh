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
[ ${#targets[@]} -gt 0 ] || targets=(invert_row settings filter_proc image_decode pe_header)

bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target $(printf '%s_fuzz ' "${targets[@]}") >/dev/null

status=0
for target in "${targets[@]}"; do
  work=build/native/fuzz-work/$target
  crashes=build/native/fuzz-crashes/$target
  rm -rf "$work"; mkdir -p "$work" "$crashes"
  echo "fuzz: $target for ${seconds}s" >&2
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     "build/native/bin/${target}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
       -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$target" \
       > "build/native/fuzz-$target.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "build/native/fuzz-$target.log" | sed "s/^/fuzz: $target: /" >&2 || true
  else
    echo "fuzz: $target FAILED; see build/native/fuzz-$target.log and $crashes/" >&2
    tail -n 40 "build/native/fuzz-$target.log" >&2
    status=1
  fi
done
exit $status
