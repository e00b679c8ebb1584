#!/usr/bin/env bash
# Our patches on every Debian 12 revision of the bundled source packages:
# the newest revision of each package in each suite, bookworm (the release
# with its point releases), bookworm-updates and bookworm-security, fetched
# from the mirrors of the machine's own apt configuration, unpacked by
# dpkg-source and given our patches exactly as fetch_sources.sh gives them
# (third_party/source_packages.sh). A fix of Debian's that we carry to the
# revisions before the one that brought it must also be found in each
# revision it is skipped for. A revision two suites serve is tried once.
# A suite is taken from the mirrors the configuration names for it;
# failing that, bookworm-updates from bookworm's own mirror (the same
# archive), while bookworm-security, which lives at an address of its own,
# is skipped, and the test says so. The .dsc files and tarballs are kept in
# CACHE and fetched once (those fetch_sources.sh downloaded already are
# taken from build/third_party/download); apt's lists are brought up to
# date each run.
# Usage: revisions_test.sh [CACHE]   (default build/revisions; ZK_REV_APT_ROOT,
#        default /etc/apt, is the configuration read, as for fetch_sources.sh)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
. "$here/../support/script_test.sh"
. "$top/third_party/source_packages.sh"
patches_dir=$(cd "${ZK_REV_PATCHES:-$top/third_party/patches}" && pwd)
root=${ZK_REV_APT_ROOT:-/etc/apt}
mkdir -p "${1:-$top/build/revisions}"
cache=$(cd "${1:-$top/build/revisions}" && pwd)
mkdir -p "$cache/download"
work=$(mktemp -d "$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

mirrors=$(bash "$top/third_party/apt_mirrors.sh" "$root") || { echo "SETUP FAILED: no bookworm mirror" >&2; exit 1; }

# The deb-src lines of one suite, as fetch_sources.sh would write them.
suite_lines() {  # SUITE
  awk -v suite="$1" '$(NF - 1) == suite' <<<"$mirrors"
}

# apt, on a suite's own list and state under the cache.
apt_in() {  # SUITE COMMAND ARGS...
  local dir=$cache/apt/$1 command=$2
  shift 2
  "$command" -o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null" \
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o "Debug::NoLocking=1" \
    -o "APT::Sandbox::User=root" -q "$@"
}

# Each suite's newest revision of each package: "NAME VERSION SUITE" lines.
served=()
reached=()
for suite in bookworm bookworm-updates bookworm-security; do
  lines=$(suite_lines "$suite") derived=
  if [ -z "$lines" ] && [ "$suite" = bookworm-updates ]; then
    lines=$(suite_lines bookworm | awk '{ $(NF - 1) = "bookworm-updates"; print }')
    derived=" (bookworm's mirror, which $root does not name for it)"
  fi
  if [ -z "$lines" ]; then
    echo "skip $suite: $root names no mirror for it, and the test writes no address of its own"
    continue
  fi
  dir=$cache/apt/$suite
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  echo "$lines" > "$dir/sources.list"
  if ! apt_in "$suite" apt-get update > "$dir/update.log" 2>&1 || grep -q '^E:' "$dir/update.log"; then
    if [ -n "$derived" ]; then
      echo "skip $suite: not on bookworm's mirror ($dir/update.log)"
    else
      bad "$suite: apt cannot read its sources from $(awk '{print $(NF - 2)}' <<<"$lines" | tr '\n' ' ')"
      sed 's/^/     /' "$dir/update.log"
    fi
    continue
  fi
  reached+=("$suite")
  count=0
  for entry in "${third_party_packages[@]}"; do
    read -r name upstream <<<"$entry"
    version=$(apt_in "$suite" apt-cache showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -ruV | head -n 1)
    [ -z "$version" ] || { served+=("$name $version $suite"); count=$((count + 1)); }
  done
  echo "suite $suite from $(awk '{print $(NF - 2)}' <<<"$lines" | paste -sd' ' -)$derived: $count of the ${#third_party_packages[@]} packages"
done
[ ${#reached[@]} -gt 0 ] || { finish revisions; exit 1; }
[ ${#served[@]} -gt 0 ] || bad "no suite serves any of the packages"

# The files of a revision, from the cache, from the fetch's own downloads,
# or from the mirror of the first suite that serves it.
fetch_revision() {  # NAME VERSION SUITE
  local file
  for file in "$top/build/third_party/download/$1_"*; do
    [ -f "$file" ] && [ ! -e "$cache/download/${file##*/}" ] && { ln "$file" "$cache/download/" 2>/dev/null || cp "$file" "$cache/download/"; }
  done
  (cd "$cache/download" && apt_in "$3" apt-get source --download-only "$1=$2") > "$work/fetch.log" 2>&1
}

# A fix of Debian's carried to older revisions ("Origin: Debian" and a
# Revisions field) must be in every revision it is skipped for, as it is:
# reversed, it applies to Debian's own tree. (Where it is applied, it
# applied forward, so Debian's revision lacked it.)
debian_has_skipped_fixes() {  # NAME DSC
  local patch status=0
  for patch in $(sed -n 's/^skip \([^ ]*\) .*/\1/p' "$work/$1/.unpacked"); do
    awk '/^---/ { exit 1 } /^Origin: Debian/ { exit 0 }' "$patches_dir/$1/$patch" || continue
    [ -d "$work/$1.debian" ] || dpkg-source --no-copy --no-check -x "$2" "$work/$1.debian" >/dev/null 2>&1
    if ! patch -d "$work/$1.debian" -p1 -R --forward --dry-run --batch --fuzz=0 < "$patches_dir/$1/$patch" > "$work/reverse.log" 2>&1; then
      echo "patches/$1/$patch is skipped for $(basename "$2" .dsc), which lacks that fix of Debian's:"
      sed 's/^/     /' "$work/reverse.log"
      status=1
    fi
  done
  rm -rf "${work:?}/$1.debian"
  return $status
}

used=" "
for entry in "${third_party_packages[@]}"; do
  read -r name upstream <<<"$entry"
  for version in $(printf '%s\n' "${served[@]}" | awk -v n="$name" '$1 == n {print $2}' | sort -uV); do
    suites=$(printf '%s\n' "${served[@]}" | awk -v n="$name" -v v="$version" '$1 == n && $2 == v {print $3}' | paste -sd, -)
    what="$name $version (${suites//,/, })"
    if ! fetch_revision "$name" "$version" "${suites%%,*}"; then
      bad "$what: cannot fetch it"; sed 's/^/     /' "$work/fetch.log"; continue
    fi
    dsc=$(grep -lFx "Version: $version" "$cache/download/${name}_"*.dsc | head -n 1)
    if [ -z "$dsc" ]; then
      bad "$what: no .dsc of that version in $cache/download"; continue
    fi
    if ! source_is_upstream "$name" "$upstream" "$dsc"; then
      bad "$what: not upstream version $upstream, which the build is written for"; continue
    fi
    rm -f "$work/patch.log"
    if ZK_REV_PATCH_LOG=$work/patch.log unpack_source "$patches_dir" "$name" "$dsc" "$work/$name" \
         > "$work/unpack.log" 2>&1; then
      applied=$(grep -c '^patch ' "$work/$name/.unpacked")
      skipped=$(grep -c '^skip ' "$work/$name/.unpacked")
      for patch in $(sed -n 's/^patch \([^ ]*\) .*/\1/p' "$work/$name/.unpacked"); do used+="$name/$patch "; done
      if ! debian_has_skipped_fixes "$name" "$dsc" > "$work/fixes.log"; then
        bad "$what: $(head -n 1 "$work/fixes.log")"
        tail -n +2 "$work/fixes.log"
      elif [ $((applied + skipped)) -eq 0 ]; then
        ok "$what: unpacks; no patches of ours"
      else
        message="$what: our $applied patches apply"
        [ "$skipped" -eq 0 ] || message+=" ($skipped more not for this revision)"
        ok "$message"
      fi
    else
      bad "$what: $(grep -v '^dpkg-source: ' "$work/unpack.log" | tail -n 1)"
      grep '^dpkg-source: error' "$work/unpack.log" | sed 's/^/     /'
      [ -f "$work/patch.log" ] && sed 's/^/     /' "$work/patch.log"
    fi
    rm -rf "${work:?}/$name"
  done
done

# A patch that none of the revisions served takes (a fix Debian has made in
# every one of them) can go: said, not failed.
[ "$failed" -eq 0 ] && for patch in "$patches_dir"/*/[0-9][0-9][0-9][0-9]-*.patch; do
  [ -f "$patch" ] || continue
  key=$(basename "$(dirname "$patch")")/$(basename "$patch")
  case $used in
    *" $key "*) ;;
    *) echo "note $key is for none of these revisions (${reached[*]})" ;;
  esac
done

finish revisions
