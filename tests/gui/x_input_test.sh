#!/usr/bin/env bash
# Drives the options dialog with real X input from outside the process:
# mouse clicks on the boxes and buttons, the Alt mnemonics, Enter and
# Escape, and checks the settings file each leaves behind.
# Usage: x_input_test.sh RUNNER... -- PROBE_EXE
set -euo pipefail

. "$(dirname "$0")/../support/script_test.sh"
parse_runner "$@"
probe=${rest[0]}

if [ -z "${DISPLAY:-}" ]; then echo "no display: skipped"; exit 77; fi
command -v xdotool >/dev/null || { echo "xdotool missing"; exit 1; }

work=$(mktemp -d)
probe_pid=
# Whatever happens, no probe is left running behind the test.
trap '[ -z "$probe_pid" ] || kill "$probe_pid" 2>/dev/null; rm -rf "$work"' EXIT

hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }
settings() { settings_hex "$@"; }

# run_case NAME INITIAL(- for none) EXPECTED(- for none) ACTION...
# Actions: click:ID (mouse on a control), key:KEYS (xdotool key names).
run_case() {
  local name=$1 initial=$2 expected=$3
  shift 3
  local dir="$work/$name/"
  mkdir -p "$dir"
  [ "$initial" = - ] || printf '%s' "$initial" | xxd -r -p > "$dir/zk_rev.dat"  # hex from settings_hex
  local out="$work/$name.out"
  # The settings directory as Windows sees it, ending in the separator.
  local windir
  windir="Z:$(printf '%s' "$dir" | tr / '\\')"
  timeout 60 "${runner[@]}" "$probe" "$windir" > "$out" 2>&1 &
  local pid=$!
  probe_pid=$pid
  local waited=0
  until grep -q '^ready' "$out" 2>/dev/null; do
    if ! kill -0 $pid 2>/dev/null || [ $waited -gt 300 ]; then
      echo "FAIL $name: the dialog did not come up"; cat "$out"; failed=$((failed + 1))
      kill $pid 2>/dev/null; probe_pid=; return
    fi
    sleep 0.1; waited=$((waited + 1))
  done
  if ! xdotool search --onlyvisible --name '^Reverse$' >/dev/null; then
    echo "FAIL $name: no X window captioned Reverse"; failed=$((failed + 1)); kill $pid; probe_pid=; return
  fi
  sleep 0.3
  for action in "$@"; do
    case $action in
      click:*)
        local x y
        if ! read -r x y < <(tr -d '\r' < "$out" | awk -v id="${action#click:}" '$1 == "control" && $2 == id {print $3, $4}'); then
          echo "FAIL $name: the probe did not report control ${action#click:}"; cat "$out"
          failed=$((failed + 1)); kill $pid 2>/dev/null; wait $pid 2>/dev/null || true; probe_pid=; return
        fi
        xdotool mousemove "$x" "$y" click 1 ;;
      key:*)
        xdotool key "${action#key:}" ;;
    esac
    sleep 0.2
  done
  local probe_status=0
  wait $pid || probe_status=$?
  probe_pid=
  if [ $probe_status -ne 0 ]; then
    echo "FAIL $name: the probe failed"; cat "$out"; failed=$((failed + 1)); return
  fi
  local got=-
  [ -f "$dir/zk_rev.dat" ] && got=$(hex "$dir/zk_rev.dat")
  if [ "$got" = "$expected" ]; then
    ok "$name"
  else
    bad "$name: settings file $got, expected $expected"
  fi
}

run_case MouseOnRedThenEnter - "$(settings 0 1 1)" click:100 key:Return
run_case MouseOnBoxesAndOk "$(settings 0 0 0)" "$(settings 1 0 1)" click:100 click:102 click:1
run_case MnemonicsThenEnter "$(settings 1 1 1)" "$(settings 0 0 0)" key:alt+r key:alt+g key:alt+b key:Return
run_case MnemonicThenEscape "$(settings 0 0 0)" "$(settings 0 0 0)" key:alt+g key:Escape
run_case MouseOnCancel - - click:101 click:2
run_case EscapeWithoutFile - - key:Escape

finish "dialog with X input"
