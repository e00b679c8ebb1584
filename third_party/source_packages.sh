# The codec libraries' Debian 12 source packages and how our patches meet
# one of them; sourced by fetch_sources.sh and by the tests that check our
# patches on every revision Debian serves.
#
# Our patches of a package are third_party/patches/<package>/NNNN-what.patch,
# applied in order after Debian's own, each exactly where it was made (no
# fuzz, as quilt applies Debian's). A patch is for every Debian revision of
# its package unless its header (the lines before its first "---") has a
# field
#   Revisions: OP VERSION[, OP VERSION...]
# with OP one of << <= = >= >> as in dpkg's version relations; it is then
# applied to the revisions for which all hold and skipped for the others.
# That is how a fix Debian made in a later revision is carried for the
# older ones still served, e.g. "Revisions: << 1.15.1-1+deb12u2".
#
# An unpacked package's stamp, <dir>/.unpacked, names its .dsc on its first
# line, then each of our patches with its SHA-256, in order: "patch NAME
# SHA256" for one applied, "skip NAME SHA256" for one not for this revision.

# Each source package and the upstream version the build is written for;
# Debian's own revision (its security fixes) is whatever the machine's
# mirrors serve when the package is first fetched: the archive keeps no
# older one, so a pinned revision would fail every fresh build once an
# update lands. The release records the revision (THIRD_PARTY.txt, the bill
# of materials).
third_party_packages=(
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
  "openjpeg2 2.5.0"
  "x265 3.5"
  "jpeg-xl 0.7.0"
  "highway 1.0.3"
  "brotli 1.0.9"
  "mingw-w64 10.0.0"
)

# The Debian version of a source package: from its .dsc, else (the .dsc
# gone) from the first line of the unpacked tree's changelog.
source_version() {  # DSC [DIR]
  local version=
  [ -f "$1" ] && version=$(sed -n 's/^Version: //p' "$1" | head -n 1)
  if [ -z "$version" ] && [ -n "${2:-}" ] && [ -f "$2/debian/changelog" ]; then
    version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$2/debian/changelog")
  fi
  echo "$version"
}

# Whether a .dsc is of the upstream version the build is written for.
source_is_upstream() {  # NAME UPSTREAM DSC
  case $3 in
    */"$1_$2"*|*/"$1_"*":$2"*) return 0 ;;
  esac
  return 1
}

# The Revisions field of a patch, empty when it has none.
patch_revisions() {  # PATCH
  awk '/^---/ || /^diff / || /^Index: / { exit }
       tolower($0) ~ /^revisions:/ { sub(/^[^:]*:[ \t]*/, ""); sub(/[ \t]+$/, ""); print; exit }' "$1"
}

# Whether PATCH is for Debian VERSION: 0 yes, 1 no, 2 (with a message) a
# field that cannot be read or a version that is not known.
patch_is_for() {  # PATCH VERSION
  local field relations relation op version rest
  field=$(patch_revisions "$1")
  [ -n "$field" ] || return 0
  if [ -z "$2" ]; then
    echo "third_party: ${1##*/patches/} is for some revisions only, and the package's revision is not known" >&2
    return 2
  fi
  IFS=, read -r -a relations <<<"$field"
  for relation in "${relations[@]}"; do
    read -r op version rest <<<"$relation"
    case $op in
      '<<'|'<='|'='|'>='|'>>') ;;
      *) op= ;;
    esac
    if [ -z "$op" ] || [ -z "$version" ] || [ -n "$rest" ] || ! dpkg --validate-version "$version" 2>/dev/null; then
      echo "third_party: ${1##*/patches/}: cannot read 'Revisions: $field' (relations such as '<< 1.2-3+deb12u1', joined by commas)" >&2
      return 2
    fi
    dpkg --compare-versions "$2" "$op" "$version" || return 1
  done
  return 0
}

# Our patches of a package for Debian VERSION, one stamp line each.
patch_record() {  # PATCHES_DIR NAME VERSION
  local patch status
  for patch in "$1/$2"/[0-9][0-9][0-9][0-9]-*.patch; do
    [ -f "$patch" ] || continue
    status=0
    patch_is_for "$patch" "$3" || status=$?
    case $status in
      0) echo "patch $(basename "$patch") $(sha256sum < "$patch" | cut -d' ' -f1)" ;;
      1) echo "skip $(basename "$patch") $(sha256sum < "$patch" | cut -d' ' -f1)" ;;
      *) return 1 ;;
    esac
  done
}

# Unpacks DSC into DIR (dpkg-source checks the sums and applies Debian's
# patches), then applies ours for its revision; the stamp is written last,
# so a failure leaves a package that the next run unpacks again. A patch
# that does not apply fails in one line that names it; with
# ZK_REV_PATCH_LOG set, patch's own account of it goes to that file.
unpack_source() {  # PATCHES_DIR NAME DSC DIR
  local patches_dir=$1 name=$2 dsc=$3 dir=$4 record line patch
  record=$(patch_record "$patches_dir" "$name" "$(source_version "$dsc")") || return 1
  rm -rf "${dir:?}"
  dpkg-source --no-copy --no-check -x "$dsc" "$dir" >&2 || return 1
  while read -r line patch _; do
    [ "$line" = patch ] || continue
    if ! patch -d "$dir" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch \
         < "$patches_dir/$name/$patch" >"$dir.patch-log" 2>&1; then
      echo "third_party: patches/$name/$patch no longer applies to $(basename "$dsc" .dsc)" >&2
      if [ -n "${ZK_REV_PATCH_LOG:-}" ]; then
        { echo "patches/$name/$patch on $(basename "$dsc" .dsc):"; cat "$dir.patch-log"; } >> "$ZK_REV_PATCH_LOG"
      fi
      rm -f "$dir.patch-log"
      return 1
    fi
  done <<<"$record"
  rm -f "$dir.patch-log"
  { basename "$dsc"; [ -z "$record" ] || echo "$record"; } > "$dir/.unpacked"
}
