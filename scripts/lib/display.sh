# A virtual display of our own for programs that show windows: the first
# free display number from 99 on gets an Xvfb, DISPLAY is exported and
# xvfb_pid holds its process. Start it before any Wine server that should
# draw on it: Wine's desktop lives on the display its server started with.
# Usage (sourced): start_display [WIDTHxHEIGHT]; returns 1 if none could start.
xvfb_pid=
start_display() {
  local size=${1:-1024x768} n
  for n in $(seq 99 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    # Ours only when its lock holds our server's number: another test run
    # may take the same display at the same moment, and ours then exits.
    local holder
    for _ in $(seq 50); do
      holder=$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")
      [ -n "$holder" ] && [ "$holder" != "$xvfb_pid" ] && break
      [ -e "/tmp/.X11-unix/X$n" ] && [ "$holder" = "$xvfb_pid" ] && { export DISPLAY=":$n"; return 0; }
      sleep 0.1
    done
    kill $xvfb_pid 2>/dev/null || true
    xvfb_pid=
  done
  return 1
}
