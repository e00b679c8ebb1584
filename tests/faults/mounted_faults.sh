#!/usr/bin/env bash
# Faults that need a file system of their own: a read-only one (which holds
# even for root, unlike permission bits) and a full one, small tmpfs mounts.
# The settings code must report 0 and create nothing on the read-only one;
# filterhost must fail with one line, leave no partial or temporary file and
# keep its input. Needs root to mount; skipped (77) otherwise.
# Usage: mounted_faults.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../support/script_test.sh"
parse_runner "$@"
bin=${rest[0]}

[ "$(id -u)" = 0 ] || { echo "not root: cannot mount test file systems; skipped"; exit 77; }
work=$(mktemp -d)
cleanup() { umount "$work/ro" "$work/full" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir "$work/ro" "$work/full" "$work/in"
mount -t tmpfs -o ro,size=1m tmpfs "$work/ro" 2>/dev/null || { echo "cannot mount tmpfs; skipped"; exit 77; }
must "mount a small tmpfs" mount -t tmpfs -o size=256k tmpfs "$work/full"
dd if=/dev/zero of="$work/full/filler" bs=4k 2>/dev/null   # until no space is left

# The settings code itself, under Wine with the real file functions.
out=$(ZK_REV_READONLY_DIR="$work/ro" "${runner[@]}" "$bin/unit_tests.exe" \
      --gtest_filter=SettingsFaults.ReadOnlyDirectory 2>&1)
if printf '%s' "$out" | grep -q '\[  PASSED  \] 1 test'; then ok "settings on a read-only directory"
else bad "settings on a read-only directory: $out"; fi

must "make the input image" /usr/bin/convert rose: "$work/in/rose.png"
mkdir -p "$work/settings"
input_hash=$(sha256sum < "$work/in/rose.png")

# expect_write_failure NAME DIR MESSAGE
expect_write_failure() {
  local name=$1 dir=$2 message=$3
  local before err code
  before=$(ls -A "$dir")
  err=$("${runner[@]}" "$bin/filterhost.exe" apply "$bin/ZK_REV.dll" "$work/in/rose.png" --out-dir "$dir" \
        --settings-dir "$work/settings" 2>&1 >/dev/null); code=$?
  if [ $code -ne 1 ]; then bad "$name: status $code ($err)"; return; fi
  if [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ] || ! printf '%s' "$err" | grep -q "$message"; then
    bad "$name: message '$err'"; return; fi
  if [ "$(ls -A "$dir")" != "$before" ]; then bad "$name: left $(ls -A "$dir")"; return; fi
  if [ "$(sha256sum < "$work/in/rose.png")" != "$input_hash" ]; then bad "$name: input changed"; return; fi
  ok "$name: $err"
}
expect_write_failure "read-only output directory" "$work/ro" "cannot write"
expect_write_failure "full output directory" "$work/full" "cannot write: disk full"

finish "mounted faults"
