#!/usr/bin/env bash
# fetch_sources.sh's own patches, on a small source package made here in
# place of giflib (every other package stands unpacked, so nothing is
# fetched): a first patch is applied to a package already unpacked, a
# second run changes nothing, a second patch unpacks it afresh and applies
# both in order, and one that no longer applies fails the fetch in one line
# that names it.
# Usage: source_patches_test.sh
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/script_test.sh"
fetch=$(realpath "$here/../../third_party/fetch_sources.sh")
. "$here/../../third_party/source_packages.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dest=$work/dest patches=$work/patches
export ZK_REV_PATCHES=$patches
mkdir -p "$dest/download" "$patches/giflib"

# giflib 5.2.1, a native package of one file.
make_package() {
  set -e
  local tree=$work/giflib-5.2.1
  mkdir -p "$tree/debian/source"
  echo "3.0 (native)" > "$tree/debian/source/format"
  printf 'Source: giflib\nMaintainer: Test <test@invalid>\n\nPackage: giflib-test\nArchitecture: all\nDescription: test\n test\n' \
    > "$tree/debian/control"
  printf 'giflib (5.2.1) unstable; urgency=low\n\n  * Test.\n\n -- Test <test@invalid>  Thu, 01 Jan 2026 00:00:00 +0000\n' \
    > "$tree/debian/changelog"
  printf 'one\ntwo\nthree\n' > "$tree/lines.txt"
  (cd "$work" && dpkg-source -q -b giflib-5.2.1 >/dev/null 2>&1)
  mv "$work"/giflib_5.2.1.dsc "$work"/giflib_5.2.1.tar.* "$dest/download/"
  dpkg-source -q --no-check -x "$dest/download/giflib_5.2.1.dsc" "$dest/giflib" >/dev/null 2>&1
  echo giflib_5.2.1.dsc > "$dest/giflib/.unpacked"
  local entry name
  for entry in "${third_party_packages[@]}"; do
    name=${entry%% *}
    [ "$name" = giflib ] && continue
    mkdir -p "$dest/$name" && echo "${name}_1.dsc" > "$dest/$name/.unpacked"
  done
}
must "make a source package" make_package

patch_of() {  # FROM TO [REVISIONS]: a patch of lines.txt, with a header
  printf 'Description: test\n'
  [ -z "${3:-}" ] || printf 'Revisions: %s\n' "$3"
  printf -- '---\n--- a/lines.txt\n+++ b/lines.txt\n@@ -1,3 +1,3 @@\n'
  diff <(printf '%s\n' $1) <(printf '%s\n' $2) --unchanged-line-format=' %L' --old-line-format='-%L' --new-line-format='+%L' || true
}
run_fetch() { status=0; bash "$fetch" "$dest" >"$work/out" 2>"$work/err" || status=$?; }
lines() { tr '\n' ' ' < "$dest/giflib/lines.txt"; }

patch_of "one two three" "one TWO three" > "$patches/giflib/0001-two.patch"
run_fetch
if [ $status -eq 0 ] && [ "$(lines)" = "one TWO three " ] && grep -qx "patch 0001-two.patch [0-9a-f]\{64\}" "$dest/giflib/.unpacked"; then
  ok "a new patch is applied to a package already unpacked, and recorded"
else
  bad "first patch: status $status, lines '$(lines)'"; cat "$work/err" "$dest/giflib/.unpacked"
fi

run_fetch
if [ $status -eq 0 ] && [ ! -s "$work/err" ]; then
  ok "a second run with the same patches does nothing"
else
  bad "second run: status $status"; cat "$work/err"
fi

patch_of "one TWO three" "one TWO THREE" > "$patches/giflib/0002-three.patch"
run_fetch
if [ $status -eq 0 ] && [ "$(lines)" = "one TWO THREE " ] && [ "$(grep -c '^patch ' "$dest/giflib/.unpacked")" -eq 2 ]; then
  ok "another patch unpacks the package afresh and applies both, in order"
else
  bad "second patch: status $status, lines '$(lines)'"; cat "$work/err"
fi

patch_of "one two three" "ONE two three" > "$patches/giflib/0003-one.patch"
ZK_REV_PATCH_LOG=$work/patch.log run_fetch
ours=$(grep -v '^dpkg-source: ' "$work/err" || true)
if [ $status -ne 0 ] && [ "$ours" = "third_party: giflib: our patches changed, unpacking it again
third_party: patches/giflib/0003-one.patch no longer applies to giflib_5.2.1" ] && [ ! -e "$dest/giflib/.unpacked" ] &&
   grep -q '^patches/giflib/0003-one.patch on giflib_5.2.1:$' "$work/patch.log" && grep -q 'FAILED' "$work/patch.log"; then
  ok "a patch that no longer applies fails the fetch in one line that names it, and leaves no stamp"
else
  bad "stale patch: status $status, said:"; cat "$work/err" "$work/patch.log"
fi

# The stale patch, now for later revisions alone; and one for this one.
# (A stamp again, as of a package unpacked before, so that nothing is fetched.)
echo giflib_5.2.1.dsc > "$dest/giflib/.unpacked"
patch_of "one two three" "ONE two three" ">= 5.2.1-1" > "$patches/giflib/0003-one.patch"
patch_of "one TWO THREE" "one TWO THREE!" "<< 5.2.2, >= 5.2" > "$patches/giflib/0004-bang.patch"
run_fetch
if [ $status -eq 0 ] && [ "$(lines)" = "one TWO THREE! " ] &&
   [ "$(sed 's/ [0-9a-f]\{64\}$//' "$dest/giflib/.unpacked" | tr '\n' ' ')" = \
     "giflib_5.2.1.dsc patch 0001-two.patch patch 0002-three.patch skip 0003-one.patch patch 0004-bang.patch " ]; then
  ok "a patch for other revisions is skipped and recorded so, one for this revision applied"
else
  bad "revisions: status $status, lines '$(lines)'"; cat "$work/err" "$dest/giflib/.unpacked"
fi

run_fetch
if [ $status -eq 0 ] && [ ! -s "$work/err" ]; then
  ok "a second run with patches for some revisions does nothing"
else
  bad "second run with revisions: status $status"; cat "$work/err"
fi

patch_of "one TWO THREE" "one TWO THREE!" "before 5.2.2" > "$patches/giflib/0004-bang.patch"
run_fetch
if [ $status -ne 0 ] && [ "$(cat "$work/err")" = "third_party: giflib/0004-bang.patch: cannot read 'Revisions: before 5.2.2' (relations such as '<< 1.2-3+deb12u1', joined by commas)" ]; then
  ok "a Revisions field that cannot be read fails the fetch in one line that names the patch"
else
  bad "unreadable Revisions: status $status, said:"; cat "$work/err"
fi

finish source_patches
