# Sourced by tests and benchmarks: the peak resident memory of a program
# run under Wine. Wine may start the program as a process of its own,
# outside the runner's children (the 64-bit loader does), where GNU time
# cannot see it: its high-water mark is read from /proc while it runs.
peak_of() {  # PATTERN CMD...: runs CMD; the largest VmHWM (KB) of a process matching PATTERN into peak.txt
  local pattern=$1 peak=0 kb pid
  shift
  "$@" &
  local job=$!
  while kill -0 $job 2>/dev/null; do
    for pid in $(pgrep -f "$pattern"); do
      kb=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null)
      [ -n "$kb" ] && [ "$kb" -gt "$peak" ] && peak=$kb
    done
    sleep 0.05
  done
  echo $peak >peak.txt
  wait $job
}

measure() {  # NAME PATTERN CMD...: one line of seconds and MB, for the process matching PATTERN
  local name=$1 pattern=$2 start end
  shift 2
  start=$(date +%s.%N)
  peak_of "$pattern" "$@"
  end=$(date +%s.%N)
  printf '%-38s %6.2f s  %6d MB\n' "$name" "$(echo "$end - $start" | bc)" $(($(cat peak.txt) / 1024))
}
