#!/usr/bin/env bash
# Fetches and unpacks the codec libraries' Debian 12 source packages into
# DEST (default build/third_party), once, and applies our own patches
# (third_party/patches/<package>/NNNN-what.patch, in order) after Debian's.
# Each package's .unpacked stamp names its .dsc and the patches applied,
# with their SHA-256: a folder whose stamp matches today's patches is kept,
# so a second build fetches nothing; a patch added or changed unpacks that
# package afresh from the files already downloaded. apt runs with
# a sources list and state folder of its own under DEST: the list names the
# Debian mirrors of the machine's own apt configuration (apt_mirrors.sh),
# which is read but not changed.
# Usage: third_party/fetch_sources.sh [DEST]
#        (ZK_REV_APT_ROOT, default /etc/apt, is the configuration read;
#        ZK_REV_PATCHES, default third_party/patches, the patches applied)
set -euo pipefail

dest=${1:-"$(dirname "$0")/../build/third_party"}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

# Each source package and the upstream version the build is written for;
# Debian's own revision (its security fixes) is whatever bookworm serves
# when the package is first fetched: the archive keeps no older one, so a
# pinned revision would fail every fresh build once an update lands. The
# release records the revision (THIRD_PARTY.txt, the bill of materials).
packages=(
  "libjpeg-turbo 2.1.5"
  "libspng 0.7.3"
  "giflib 5.2.1"
  "zlib 1.2.13"
  "tiff 4.5.0"
  "libwebp 1.2.4"
  "lcms2 2.14"
  "libheif 1.15.1"
  "libde265 1.0.11"
  "dav1d 1.0.0"
  "aom 3.6.0"
  "mingw-w64 10.0.0"
)

patches_dir=$(cd "${ZK_REV_PATCHES:-$(dirname "$0")/patches}" && pwd)

# Our patches of a package, one line each: "patch NAME SHA256", in order.
patch_record() {
  local patch
  for patch in "$patches_dir/$1"/[0-9][0-9][0-9][0-9]-*.patch; do
    [ -f "$patch" ] || continue
    echo "patch $(basename "$patch") $(sha256sum < "$patch" | cut -d' ' -f1)"
  done
}

# Unpacks DSC into DEST/NAME (dpkg-source checks the sums and applies
# Debian's patches), then ours, each exactly where it was made (no fuzz, as
# quilt applies Debian's); the stamp is written last, so a failure leaves a
# package that the next run unpacks again.
unpack() {  # NAME DSC
  local name=$1 dsc=$2 patch
  rm -rf "${dest:?}/$name"
  dpkg-source --no-copy --no-check -x "$dsc" "$dest/$name" >&2
  for patch in "$patches_dir/$name"/[0-9][0-9][0-9][0-9]-*.patch; do
    [ -f "$patch" ] || continue
    if ! patch -d "$dest/$name" -p1 --forward --batch --fuzz=0 --quiet --no-backup-if-mismatch < "$patch" >/dev/null 2>&1; then
      echo "third_party: patches/$name/$(basename "$patch") no longer applies to $(basename "$dsc" .dsc)" >&2
      return 1
    fi
  done
  { basename "$dsc"; patch_record "$name"; } > "$dest/$name/.unpacked"
}

missing=()
for entry in "${packages[@]}"; do
  read -r name upstream <<<"$entry"
  stamp=$dest/$name/.unpacked
  [ -f "$stamp" ] || { missing+=("$entry"); continue; }
  [ "$(tail -n +2 "$stamp")" = "$(patch_record "$name")" ] && continue
  # Our patches changed: the same source package, unpacked afresh.
  dsc=$dest/download/$(head -n 1 "$stamp")
  if [ -f "$dsc" ]; then
    echo "third_party: $name: our patches changed, unpacking it again" >&2
    unpack "$name" "$dsc" || exit 1
  else
    missing+=("$entry")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

apt_dir=$dest/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$dest/download"
bash "$(dirname "$0")/apt_mirrors.sh" > "$apt_dir/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=root"
)
echo "third_party: fetching ${#missing[@]} source packages into $dest" >&2
apt-get "${apt_options[@]}" -q update >"$apt_dir/update.log" 2>&1 ||
  { cat "$apt_dir/update.log" >&2; exit 1; }

for entry in "${missing[@]}"; do
  read -r name upstream <<<"$entry"
  # The newest version first; an older one if a mirror lacks the newest.
  fetched=
  for version in $(apt-cache "${apt_options[@]}" showsrc "$name" | sed -n 's/^Version: //p' | sort -ruV); do
    rm -f "$dest/download/${name}_"*
    if (cd "$dest/download" && apt-get "${apt_options[@]}" -q source --download-only "$name=$version") >&2; then
      fetched=$version; break
    fi
  done
  [ -n "$fetched" ] || { echo "third_party: cannot fetch $name" >&2; exit 1; }
  dsc=$(ls "$dest/download/${name}_"*.dsc)
  case $dsc in
    */"${name}_$upstream"*|*/"${name}_"*":$upstream"*) ;;
    *) echo "third_party: $dsc is not upstream version $upstream" >&2; exit 1 ;;
  esac
  unpack "$name" "$dsc" || exit 1
done
