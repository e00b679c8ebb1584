#!/usr/bin/env bash
# Maker notes through TIFF, read back by exiftool tag for tag: a Canon-style
# note and an old Olympus one, whose offsets count from the EXIF's TIFF
# header, and a Nikon type 3 one, with a TIFF header of its own, each in
# both byte orders (maker_notes.py), JPEG -> TIFF whole and streamed, that
# TIFF -> PNG and TIFF again, all against the PNG output, which carries
# the EXIF block as it was; and a three-page TIFF whose pages hold notes
# of their own. The Olympus note is written where it was in the block
# and only there is it right: out of a TIFF file its values are not found
# (tiff_exif.h), so it has no rows out of one.
# Usage: tiff_maker_notes_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
here=$(cd "$(dirname "$0")" && pwd)   # the fixture makers beside this script
. "$here/../../../support/filterhost_script.sh"
mkdir -p src out s
make_sources() {
  set -e
  "$im" -size 24x16 gradient:red-blue -quality 90 src/base.jpg
  python3 "$here/maker_notes.py" src/base.jpg src
}
must "make the sources" make_sources
convert_to() { fh apply "$plugin" "$1" -o "$2" --settings-dir s --force --quiet || echo "$1 -> $2" >>failures; }
# Every maker-note tag, a line each, with the page (document) it is on.
notes() { exiftool -G3:1 -a -s -MakerNotes:all "$1" 2>/dev/null; }
same_notes() {  # NAME REFERENCE OUTPUT
  local differences
  differences=$(diff <(notes "$2") <(notes "$3") | grep '^[<>]')
  [ -z "$differences" ] && ok "$1: $(notes "$3" | wc -l) maker-note tags as in $(basename "$2")" ||
    bad "$1: maker-note tags differ (< $(basename "$2"), > $(basename "$3")): $(echo "$differences" | head -n 6)"
}

names="canon canon_mm olympus olympus_mm nikon nikon_ii"
for name in $names; do
  convert_to src/$name.jpg out/$name.png
  convert_to src/$name.jpg out/$name.tif
  FILTERHOST_STREAM_ABOVE_PIXELS=0 convert_to src/$name.jpg out/${name}_streamed.tif
done
wait
for name in canon canon_mm nikon nikon_ii; do
  convert_to out/$name.tif out/${name}_back.png
  convert_to out/$name.tif out/${name}_again.tif
done
convert_to src/pages.tif out/pages.tif
[ ! -s failures ] && ok "every conversion ran" || bad "filterhost failed: $(tr '\n' ' ' <failures)"

# The PNG output is the reference only if it holds what the source does.
for name in $names; do
  case $name in canon*) wanted=60 ;; olympus*) wanted=6 ;; *) wanted=8 ;; esac
  count=$(notes out/$name.png | grep -c '^\[')
  [ "$count" -eq "$wanted" ] && same_notes "$name.jpg -> PNG" src/$name.jpg out/$name.png ||
    bad "$name.jpg -> PNG: $count maker-note tags, not $wanted"
  same_notes "$name.jpg -> TIFF" out/$name.png out/$name.tif
  same_notes "$name.jpg -> TIFF, streamed" out/$name.png out/${name}_streamed.tif
  [ "${name#olympus}" = "$name" ] || continue
  same_notes "$name.jpg -> TIFF -> PNG" out/$name.png out/${name}_back.png
  same_notes "$name.jpg -> TIFF -> TIFF" out/$name.png out/${name}_again.tif
done
# Two pages' Canon notes and a Nikon one: one note at most can be where it
# was, the others are moved.
[ "$(notes src/pages.tif | grep -c '^\[Canon')" -eq 120 ] && same_notes "three-page TIFF -> TIFF" src/pages.tif out/pages.tif ||
  bad "pages.tif: exiftool does not read its two Canon notes"
warnings=$(exiftool -q -s3 -Warning out/*.tif out/*.png src/*.jpg 2>/dev/null)
[ -z "$warnings" ] && ok "no exiftool warnings" || bad "exiftool warns: $(echo "$warnings" | sort | uniq -c)"

finish tiff_maker_notes_test
