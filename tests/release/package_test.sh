#!/usr/bin/env bash
# Inspects the release packages in DIST as a user and a checker would: the
# checksums verify, each zip holds exactly the shipped files under one folder
# in sorted order, every entry has the release time and no owner ids, the
# binaries are of the package's bitness, and the README suits Notepad.
# Each zip carries the notice of every library its filterhost links (the
# build's package/linked_libraries.txt): licenses/<package>/ with the very
# files of the unpacked source and our patches, a THIRD_PARTY.txt entry
# with the Debian version the build used, and an SPDX 2.3 bill of
# materials that sbom_check.py validates, the same as the one in DIST.
# Each zip, unpacked alone into a folder of its own, is run under Wine in a
# new prefix: it writes an AVIF that libheif reads back and a lossless JPEG
# XL that djxl reads back exactly, and refuses a .heic output in one line
# with nothing written, naming the HEVC encoder's package; with that
# package unpacked over it, it writes the HEIC.
# Each HEVC encoder zip holds the plug-in of its bitness in heif-plugins/,
# the GPL's text and x265's notice as x265's source package has them, the
# notices of each library in it (x265, libheif, mingw-w64) with our
# patches, a THIRD_PARTY.txt that gives each .dsc with its SHA-256, a
# README that says how to get the sources, and its own bill of materials,
# the same as the one in DIST; DIST holds those source packages' files,
# each as its .dsc lists it.
# Usage: package_test.sh DIST SOURCE_DATE_EPOCH [TREE]
#        (TREE, default this one, is the source tree whose build/ made DIST)
set -uo pipefail

dist=$(realpath "$1") epoch=$2 tree=$(realpath "${3:-$(dirname "$0")/../..}")
checker=$(realpath "$(dirname "$0")/sbom_check.py")
sources=$tree/build/third_party
work=$(mktemp -d)
stop_wine() { for prefix in "$work"/prefix-*; do [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null; done; }
trap 'stop_wine; rm -rf "$work"' EXIT
failures=0
bad() { echo "package: FAIL: $*" >&2; failures=$((failures + 1)); }
. "$(dirname "$0")/../../scripts/lib/settings_file.sh"
wine_run=$(realpath "$(dirname "$0")/../../cmake/wine-run.sh")

# The unpacked package's filterhost, in a prefix of its own, run from a
# folder beside the package: it finds its DLLs beside itself or nowhere.
# Writes an AVIF and a JPEG XL, and refuses a .heic output in one line,
# nothing left.
run_alone() {  # TOP NAME BITS
  local top=$1 name=$2 arch=win$3 run=$work/run-$2 out err code
  mkdir -p "$run" && cd "$run" || return
  /usr/bin/convert -size 16x12 gradient:red-blue -depth 8 in.png && write_settings zk_rev.dat 1 1 1
  fh() { "$wine_run" "$arch" "$work/prefix-$name" "$top/filterhost.exe" apply "$top/ZK_REV.dll" in.png \
           --settings-dir . --quiet "$@" </dev/null; }
  if err=$(fh -o out.avif 2>&1) && [ "$(head -c 12 out.avif | tail -c 8)" = ftypavif ] &&
     grep -q '^image: 16x12 (id=1), primary' <<<"$(heif-info out.avif 2>&1)"; then :
  else bad "$name, unpacked alone: no AVIF written ($err)"; fi
  if err=$(fh -o out.jxl 2>&1) && djxl out.jxl back.png >/dev/null 2>&1 &&
     [ "$(/usr/bin/convert back.png -depth 8 rgba:- | sha256sum)" = "$(/usr/bin/convert in.png -negate -depth 8 rgba:- | sha256sum)" ]; then :
  else bad "$name, unpacked alone: no JPEG XL written that djxl reads back exactly ($err)"; fi
  err=$(fh -o out.heic 2>&1); code=$?
  [ $code -eq 1 ] && [ "$(grep -c . <<<"$err")" -eq 1 ] &&
    grep -qF "HEIF is not written without the HEVC encoder ($name-hevc-encoder.zip" <<<"$err" &&
    [ ! -e out.heic ] || bad "$name, unpacked alone: .heic not refused in one line with nothing written (status $code: $err)"
  if unzip -q -o "$dist/$name-hevc-encoder.zip" -d "$(dirname "$top")" && err=$(fh -o out.heic --force 2>&1) &&
     grep -q '^image: 16x12 (id=[0-9]*), primary' <<<"$(heif-info out.heic 2>&1)"; then :
  else bad "$name with $name-hevc-encoder.zip unpacked over it: no HEIC written ($err)"; fi
  cd - >/dev/null || return
}

shopt -s nullglob
zips=("$dist"/ZK_REV-*-win32.zip "$dist"/ZK_REV-*-win64.zip)
[ ${#zips[@]} -eq 2 ] || { bad "expected one win32 and one win64 zip in $dist, found ${#zips[@]}"; exit 1; }
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || bad "dist/SHA256SUMS does not verify"
listed=$(awk '{print $2}' "$dist/SHA256SUMS" | sort | tr '\n' ' ')
sources_offered=$(for package in x265 libheif; do
  dsc=$(head -n 1 "$sources/$package/.unpacked"); echo "$dsc"
  awk '/^Files:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $3}' "$sources/download/$dsc"
done)
released=$(for zip in "${zips[@]}"; do
  for package in "$(basename "$zip" .zip)" "$(basename "$zip" .zip)-hevc-encoder"; do
    echo "$package.zip"; echo "$package.spdx.json"
  done
done; echo "$sources_offered")
[ "$listed" = "$(echo "$released" | sort | tr '\n' ' ')" ] || bad "dist/SHA256SUMS lists '$listed'"

# The entries a package must hold: its own files, then each linked
# library's notices, in the byte order of the names.
expected_files() {  # LINKED_LIBRARIES
  local package spdx files dll file patch
  printf '%s\n' LICENSE README.txt SHA256SUMS THIRD_PARTY.txt ZK_REV.dll ZK_REV.spdx.json docs/ABI.md \
    filterhost.exe zk_rev.h
  while IFS='|' read -r package spdx files dll; do
    [ "$package" = MISSING ] && continue
    [ "$dll" = - ] || echo "$dll"
    echo "licenses/$package/copyright"
    for file in ${files//,/ }; do echo "licenses/$package/$(basename "$file")"; done
    for patch in $(sed -n 's/^patch \([^ ]*\) .*/\1/p' "$sources/$package/.unpacked"); do
      echo "licenses/$package/$patch"
    done
  done < "$1"
}

# A zip entry holds local time in two-second steps (zip rounds an odd second
# up); the packages write UTC.
release_time=$(date -u -d "@$((epoch + epoch % 2))" +%Y%m%d.%H%M%S)

for zip in "${zips[@]}"; do
  name=$(basename "$zip" .zip)
  case $name in
    *-win32) machine=pei-i386 bits=32 ;;
    *-win64) machine=pei-x86-64 bits=64 ;;
  esac
  linked=$tree/build/${name##*-}/package/linked_libraries.txt
  [ -s "$linked" ] || { bad "$name: no list of linked libraries at $linked"; continue; }
  while IFS='|' read -r package library; do
    [ "$package" = MISSING ] && bad "$name: filterhost links $library, which has no notice"
  done < "$linked"
  expected=$(expected_files "$linked" | LC_ALL=C sort | sed "s|^|$name/|" | tr '\n' ' ')
  entries=$(zipinfo -1 "$zip" | tr '\n' ' ')
  [ "$entries" = "$expected" ] || bad "$name: entries are '$entries', expected '$expected'"

  times=$(zipinfo -T "$zip" | awk '$1 ~ /^[-d]r/ {print $7}' | sort -u | tr '\n' ' ')
  [ "$times" = "$release_time " ] || bad "$name: entry times '$times', expected $release_time"
  extras=$(zipinfo -v "$zip" | awk '/length of extra field:/ && $5 != 0' | wc -l)
  [ "$extras" -eq 0 ] || bad "$name: $extras entries carry extra fields (owner ids, times)"

  mkdir -p "$work/$name" && unzip -q "$zip" -d "$work/$name" || { bad "$name: does not unpack"; continue; }
  top=$work/$name/$name
  (cd "$top" && sha256sum --quiet -c SHA256SUMS) || bad "$name: SHA256SUMS inside does not verify"
  [ "$(awk '{print $2}' "$top/SHA256SUMS" | tr '\n' ' ')" = "$(cd "$top" && find . -type f ! -name SHA256SUMS \
      | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')" ] || bad "$name: SHA256SUMS inside does not list every other file"
  while IFS='|' read -r package spdx files dll; do
    [ "$package" = MISSING ] && continue
    if [ "$dll" != - ]; then
      # Beside filterhost, of its bitness, and imported by something shipped.
      format=$(x86_64-w64-mingw32-objdump -f "$top/$dll" 2>/dev/null | sed -n 's/.*file format //p')
      [ "$format" = "$machine" ] || bad "$name: $dll is '$format', expected $machine"
      for importer in "$top"/*.exe "$top"/*.dll; do
        imports=$(x86_64-w64-mingw32-objdump -p "$importer" | sed -n 's/^\tDLL Name: //p')
        grep -qxF "$dll" <<<"$imports" && continue 2
      done
      bad "$name: nothing in the package imports $dll"
    fi
  done < "$linked"
  while IFS='|' read -r package spdx files dll; do
    [ "$package" = MISSING ] && continue
    for file in debian/copyright ${files//,/ }; do
      cmp -s "$sources/$package/$file" "$top/licenses/$package/$(basename "$file")" \
        || bad "$name: licenses/$package/$(basename "$file") is not $package's own $file"
    done
    version=$(sed -n 's/^Version: //p' "$sources/download/$(head -n 1 "$sources/$package/.unpacked")")
    # Read whole, not piped into grep -q, which would close the pipe early.
    entry=$(tr -d '\r' < "$top/THIRD_PARTY.txt" | awk -v p="$package" '$0 == p {found=1; next} found && /^$/ {exit} found')
    grep -qxF "  Debian version    $version" <<<"$entry" \
      || bad "$name: THIRD_PARTY.txt does not give $package as Debian's $version"
  done < "$linked"
  cmp -s "$top/ZK_REV.spdx.json" "$dist/$name.spdx.json" || bad "$name: dist/$name.spdx.json is not the zip's bill of materials"
  python3 "$checker" "$top/ZK_REV.spdx.json" "$linked" "$sources" >&2 || bad "$name: the bill of materials does not hold"
  for binary in ZK_REV.dll filterhost.exe; do
    format=$(x86_64-w64-mingw32-objdump -f "$top/$binary" 2>/dev/null | sed -n 's/.*file format //p')
    [ "$format" = "$machine" ] || bad "$name: $binary is '$format', expected $machine"
  done
  run_alone "$top" "$name" "$bits"
  readme=$top/README.txt
  [ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l < "$readme")" ] || bad "$name: README.txt lines do not all end in CR LF"
  grep -q "for $bits-bit hosts" "$readme" || bad "$name: README.txt does not name its bitness"
  for topic in certutil Get-FileHash sha256sum Uninstall; do
    grep -q "$topic" "$readme" || bad "$name: README.txt says nothing of $topic"
  done
done

# --- The HEVC encoder's packages, and the sources offered beside them.
for file in $sources_offered; do
  cmp -s "$dist/$file" "$sources/download/$file" || bad "dist/$file is not the source package's own file"
done
for package in x265 libheif; do
  dsc=$(head -n 1 "$sources/$package/.unpacked")
  (cd "$dist" && awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $1 "  " $3}' "$dsc" |
    sha256sum --quiet -c) || bad "dist/: the files of $dsc do not match its checksums"
done
for zip in "${zips[@]}"; do
  release=$(basename "$zip" .zip) name=$(basename "$zip" .zip)-hevc-encoder
  case $release in
    *-win32) machine=pei-i386 ;;
    *-win64) machine=pei-x86-64 ;;
  esac
  encoder=$dist/$name.zip
  [ -f "$encoder" ] || { bad "$name.zip is not in $dist"; continue; }
  libraries=$tree/build/${release##*-}/package-hevc-encoder/encoder_libraries.txt
  [ -s "$libraries" ] || { bad "$name: no list of its libraries at $libraries"; continue; }
  expected=$( { printf '%s\n' COPYING NOTICE-x265.txt README.txt SHA256SUMS THIRD_PARTY.txt \
                  ZK_REV-hevc-encoder.spdx.json heif-x265.dll
                expected_files "$libraries" | grep "^licenses/"; } | LC_ALL=C sort | sed "s|^|$release/heif-plugins/|" | tr '\n' ' ')
  entries=$(zipinfo -1 "$encoder" | tr '\n' ' ')
  [ "$entries" = "$expected" ] || bad "$name: entries are '$entries', expected '$expected'"
  times=$(zipinfo -T "$encoder" | awk '$1 ~ /^[-d]r/ {print $7}' | sort -u | tr '\n' ' ')
  [ "$times" = "$release_time " ] || bad "$name: entry times '$times', expected $release_time"
  zipinfo -1 "$zip" | grep -q '/licenses/x265/' && bad "$release.zip holds x265's notices"
  zipinfo -1 "$zip" | grep -q 'heif-plugins' && bad "$release.zip holds the HEVC encoder plug-in"
  mkdir -p "$work/$name" && unzip -q "$encoder" -d "$work/$name" || { bad "$name: does not unpack"; continue; }
  top=$work/$name/$release/heif-plugins
  (cd "$top" && sha256sum --quiet -c SHA256SUMS) || bad "$name: SHA256SUMS inside does not verify"
  format=$(x86_64-w64-mingw32-objdump -f "$top/heif-x265.dll" 2>/dev/null | sed -n 's/.*file format //p')
  [ "$format" = "$machine" ] || bad "$name: heif-x265.dll is '$format', expected $machine"
  exports=$(x86_64-w64-mingw32-objdump -p "$top/heif-x265.dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p')
  grep -q '\] plugin_info$' <<<"$exports" || bad "$name: heif-x265.dll does not export plugin_info"
  cmp -s "$top/COPYING" "$sources/x265/COPYING" || bad "$name: COPYING is not x265's GPL text"
  grep -q "GNU GENERAL PUBLIC LICENSE" "$top/COPYING" && grep -q "Version 2, June 1991" "$top/COPYING" ||
    bad "$name: COPYING is not the GPL version 2"
  cmp -s "$top/NOTICE-x265.txt" "$sources/x265/debian/copyright" || bad "$name: NOTICE-x265.txt is not x265's notice"
  while IFS='|' read -r package spdx files dll; do
    for file in debian/copyright ${files//,/ }; do
      cmp -s "$sources/$package/$file" "$top/licenses/$package/$(basename "$file")" \
        || bad "$name: licenses/$package/$(basename "$file") is not $package's own $file"
    done
    dsc=$sources/download/$(head -n 1 "$sources/$package/.unpacked")
    version=$(sed -n 's/^Version: //p' "$dsc")
    entry=$(tr -d '\r' < "$top/THIRD_PARTY.txt" | awk -v p="$package" '$0 == p {found=1; next} found && /^$/ {exit} found')
    grep -qxF "  Debian version    $version" <<<"$entry" && grep -qF "$(basename "$dsc")" <<<"$entry" &&
      grep -qxF "                    SHA-256 $(sha256sum < "$dsc" | cut -d' ' -f1)" <<<"$entry" ||
      bad "$name: THIRD_PARTY.txt does not give $package as $(basename "$dsc") with its SHA-256"
  done < "$libraries"
  for topic in "GPL version 3" ".dsc" "heif-plugins" "apt-get source x265" "SHA256SUMS"; do
    grep -qF "$topic" "$top/README.txt" || bad "$name: README.txt says nothing of $topic"
  done
  cmp -s "$top/ZK_REV-hevc-encoder.spdx.json" "$dist/$name.spdx.json" ||
    bad "$name: dist/$name.spdx.json is not the zip's bill of materials"
  python3 "$checker" "$top/ZK_REV-hevc-encoder.spdx.json" "$libraries" "$sources" ZK_REV-hevc-encoder GPL-3.0-or-later >&2 ||
    bad "$name: the bill of materials does not hold"
done

[ $failures -eq 0 ] && echo "package: ok (${zips[*]##*/})"
exit $((failures > 0))
