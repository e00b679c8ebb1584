#!/usr/bin/env bash
# Inspects the release packages in DIST as a user and a checker would: the
# checksums verify, each zip holds exactly the shipped files under one folder
# in sorted order, every entry has the release time and no owner ids, the
# binaries are of the package's bitness, and the README suits Notepad.
# Usage: package_test.sh DIST SOURCE_DATE_EPOCH
set -uo pipefail

dist=$(realpath "$1") epoch=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
bad() { echo "package: FAIL: $*" >&2; failures=$((failures + 1)); }

shopt -s nullglob
zips=("$dist"/ZK_REV-*-win32.zip "$dist"/ZK_REV-*-win64.zip)
[ ${#zips[@]} -eq 2 ] || { bad "expected one win32 and one win64 zip in $dist, found ${#zips[@]}"; exit 1; }
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || bad "dist/SHA256SUMS does not verify"
listed=$(awk '{print $2}' "$dist/SHA256SUMS" | sort | tr '\n' ' ')
[ "$listed" = "$(basename -a "${zips[@]}" | sort | tr '\n' ' ')" ] || bad "dist/SHA256SUMS lists '$listed'"

# A zip entry holds local time in two-second steps (zip rounds an odd second
# up); the packages write UTC.
release_time=$(date -u -d "@$((epoch + epoch % 2))" +%Y%m%d.%H%M%S)

for zip in "${zips[@]}"; do
  name=$(basename "$zip" .zip)
  case $name in
    *-win32) machine=pei-i386 bits=32 ;;
    *-win64) machine=pei-x86-64 bits=64 ;;
  esac
  expected="$name/LICENSE $name/README.txt $name/SHA256SUMS $name/ZK_REV.dll $name/docs/ABI.md $name/filterhost.exe $name/zk_rev.h "
  entries=$(zipinfo -1 "$zip" | tr '\n' ' ')
  [ "$entries" = "$expected" ] || bad "$name: entries are '$entries', expected '$expected'"

  times=$(zipinfo -T "$zip" | awk '$1 ~ /^[-d]r/ {print $7}' | sort -u | tr '\n' ' ')
  [ "$times" = "$release_time " ] || bad "$name: entry times '$times', expected $release_time"
  extras=$(zipinfo -v "$zip" | awk '/length of extra field:/ && $5 != 0' | wc -l)
  [ "$extras" -eq 0 ] || bad "$name: $extras entries carry extra fields (owner ids, times)"

  mkdir -p "$work/$name" && unzip -q "$zip" -d "$work/$name" || { bad "$name: does not unpack"; continue; }
  top=$work/$name/$name
  (cd "$top" && sha256sum --quiet -c SHA256SUMS) || bad "$name: SHA256SUMS inside does not verify"
  [ "$(awk '{print $2}' "$top/SHA256SUMS" | tr '\n' ' ')" = "LICENSE README.txt ZK_REV.dll docs/ABI.md filterhost.exe zk_rev.h " ] \
    || bad "$name: SHA256SUMS inside does not list every other file"
  for binary in ZK_REV.dll filterhost.exe; do
    format=$(x86_64-w64-mingw32-objdump -f "$top/$binary" 2>/dev/null | sed -n 's/.*file format //p')
    [ "$format" = "$machine" ] || bad "$name: $binary is '$format', expected $machine"
  done
  readme=$top/README.txt
  [ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l < "$readme")" ] || bad "$name: README.txt lines do not all end in CR LF"
  grep -q "for $bits-bit hosts" "$readme" || bad "$name: README.txt does not name its bitness"
  for topic in certutil Get-FileHash sha256sum Uninstall; do
    grep -q "$topic" "$readme" || bad "$name: README.txt says nothing of $topic"
  done
done

[ $failures -eq 0 ] && echo "package: ok (${zips[*]##*/})"
exit $((failures > 0))
