#!/usr/bin/env bash
# Builds the release twice and compares the results byte for byte: every
# file in dist/, every file in the zips, and each shipped file in the
# build's bin folder. The first build is this tree's own (the build the
# tests ran, brought up to date: its codec libraries are not built again),
# the second a copy of the tree built from nothing. The two differ in all
# that must not matter: folder (and its path length), time of day, source
# file times, time zone and umask. Then inspects the first build's packages.
# Only what ships is built (scripts/package.sh), not the tests.
set -uo pipefail
cd "$(dirname "$0")/../.."
source_tree=$PWD

work=$(mktemp -d "${TMPDIR:-/tmp}/zk_rev-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
bad() { echo "reproducible: FAIL: $*" >&2; failures=$((failures + 1)); }

# The packages take their time from the commit. The copy of the tree (with
# any uncommitted change) becomes a one-commit repository of that time, so
# both builds go the default way, with no SOURCE_DATE_EPOCH around them: the
# linker would honour one and hide a time stamp of its own.
commit_time=$(git log -1 --format=%ct)
unset SOURCE_DATE_EPOCH

copy_tree() {
  mkdir -p "$1"
  git -C "$source_tree" ls-files -z --cached --others --exclude-standard \
    | (cd "$source_tree" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) \
    | tar -C "$source_tree" --null -T - -cf - | tar -C "$1" -xf -
  (cd "$1" && git init -q && git add -A \
    && GIT_COMMITTER_DATE="@$commit_time" git -c user.name=test -c user.email=test@invalid \
         commit -q --date="@$commit_time" -m copy) || bad "cannot make a repository in $1"
}

first=$source_tree first_dist=$work/first-dist
second=$work/second-build-in-a-longer-folder/zk_rev/src
copy_tree "$second"
find "$second" -path "$second/.git" -prune -o -exec touch -h -d '2003-04-05 06:07:08' {} +
# The copy is given the sources this tree fetched: the same Debian revisions,
# whatever the archive serves by the time it builds.
mkdir -p "$second/build" && cp -a "$source_tree/build/third_party" "$second/build/" 2>/dev/null || true

build() {  # FOLDER DIST TZ UMASK
  echo "reproducible: building in $1" >&2
  (cd "$1" && umask "$4" && TZ=$3 bash scripts/package.sh "$2" > "$work/build-$(basename "$2").log" 2>&1) \
    || { tail -n 30 "$work/build-$(basename "$2").log" >&2; bad "scripts/package.sh failed in $1"; }
}
build "$first" "$first_dist" UTC 022
sleep 2  # at least one second apart, whatever the build's speed
build "$second" "$second/dist" Pacific/Kiritimati 077
[ $failures -eq 0 ] || exit 1

compare() {  # WHAT FIRST SECOND
  cmp -s "$2" "$3" || bad "$1 differs: $2 and $3"
}

dist_files=$(cd "$first_dist" && ls -A)
[ "$dist_files" = "$(cd "$second/dist" && ls -A)" ] || bad "dist/ holds different files"
for file in $dist_files; do compare "dist/$file" "$first_dist/$file" "$second/dist/$file"; done

for zip in "$first_dist"/*.zip; do
  # (An HEVC encoder zip, ZK_REV-<version>-<preset>-hevc-encoder, is of its preset too.)
  name=$(basename "$zip" .zip) preset=${name%-hevc-encoder} preset=${preset##*-}
  mkdir -p "$work/unpacked/1" "$work/unpacked/2"
  unzip -q -o "$zip" -d "$work/unpacked/1" && unzip -q -o "$second/dist/$name.zip" -d "$work/unpacked/2" \
    || { bad "$name: does not unpack"; continue; }
  entries=$(zipinfo -1 "$zip" | sort)
  [ -n "$entries" ] || bad "$name: empty"
  for entry in $entries; do
    compare "$entry" "$work/unpacked/1/$entry" "$work/unpacked/2/$entry"
    # A packaged file that the build also leaves in bin/ is that very file.
    built=$first/build/$preset/bin/$(basename "$entry")
    case $entry in */heif-plugins/*.dll) built=$first/build/$preset/bin/heif-plugins/$(basename "$entry") ;; esac
    if [ -f "$built" ]; then
      compare "${built#$first/build/} of $preset" "$built" "$second/${built#$first/}"
      compare "$entry against bin/" "$work/unpacked/1/$entry" "$built"
      # (A path of the first build's would show as a difference: the two
      # folders differ in name and length.)
      grep -q -a -F "$work" "$second/${built#$first/}" && bad "${built#$first/build/} holds the build's path"
    fi
  done
done

bash tests/release/package_test.sh "$first_dist" "$commit_time" "$first" || failures=$((failures + 1))

if [ $failures -eq 0 ]; then
  echo "reproducible: ok, two builds give identical packages and binaries ($(cd "$first_dist" && echo *))"
fi
exit $((failures > 0))
