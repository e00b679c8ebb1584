#!/usr/bin/env bash
# Fetches and unpacks the codec libraries' Debian 12 source packages into
# DEST (default build/third_party), once: a folder that already holds an
# unpacked package is kept, so a second build fetches nothing. apt runs with
# a sources list and state folder of its own under DEST: the list names the
# Debian mirrors of the machine's own apt configuration (apt_mirrors.sh),
# which is read but not changed.
# Usage: third_party/fetch_sources.sh [DEST]
#        (ZK_REV_APT_ROOT, default /etc/apt, is the configuration read)
set -euo pipefail

dest=${1:-"$(dirname "$0")/../build/third_party"}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

# Each source package and the upstream version the build is written for;
# Debian's own revision (its security fixes) is whatever bookworm serves.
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
)

missing=()
for entry in "${packages[@]}"; do
  read -r name upstream <<<"$entry"
  [ -f "$dest/$name/.unpacked" ] || missing+=("$entry")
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
  rm -rf "${dest:?}/$name"
  # dpkg-source checks the sums and applies Debian's patches.
  dpkg-source --no-copy --no-check -x "$dsc" "$dest/$name" >&2
  basename "$dsc" > "$dest/$name/.unpacked"
done
