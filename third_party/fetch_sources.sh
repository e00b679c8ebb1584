#!/usr/bin/env bash
# Fetches and unpacks the codec libraries' Debian 12 source packages into
# DEST (default build/third_party), once, and applies our own patches
# (third_party/patches/<package>/NNNN-what.patch, in order) after Debian's,
# each where it is for the revision fetched (source_packages.sh: a patch
# may carry a fix of Debian's later revisions to the older ones).
# Each package's .unpacked stamp names its .dsc and our patches, applied or
# not, with their SHA-256: a folder whose stamp matches today's patches is kept,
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

. "$(dirname "$0")/source_packages.sh"
patches_dir=$(cd "${ZK_REV_PATCHES:-$(dirname "$0")/patches}" && pwd)

missing=()
for entry in "${third_party_packages[@]}"; do
  read -r name upstream <<<"$entry"
  stamp=$dest/$name/.unpacked
  [ -f "$stamp" ] || { missing+=("$entry"); continue; }
  dsc=$dest/download/$(head -n 1 "$stamp")
  record=$(patch_record "$patches_dir" "$name" "$(source_version "$dsc" "$dest/$name")") || exit 1
  [ "$(tail -n +2 "$stamp")" = "$record" ] && continue
  # Our patches changed: the same source package, unpacked afresh.
  if [ -f "$dsc" ]; then
    echo "third_party: $name: our patches changed, unpacking it again" >&2
    unpack_source "$patches_dir" "$name" "$dsc" "$dest/$name" || exit 1
  else
    missing+=("$entry")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

apt_dir=$dest/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$dest/download"
bash "$(dirname "$0")/apt_mirrors.sh" > "$apt_dir/sources.list"
# Without the security suite the newest revisions are those of bookworm's
# last point release (and its updates), which lack the security suite's
# later fixes: said once, as the fetch begins.
grep -q ' bookworm-security main$' "$apt_dir/sources.list" ||
  echo "third_party: the apt configuration names no bookworm-security mirror: the sources" \
    "fetched are bookworm's own revisions, without the security suite's later fixes" >&2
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
  source_is_upstream "$name" "$upstream" "$dsc" ||
    { echo "third_party: $dsc is not upstream version $upstream" >&2; exit 1; }
  unpack_source "$patches_dir" "$name" "$dsc" "$dest/$name" || exit 1
done
