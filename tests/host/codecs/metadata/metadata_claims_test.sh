#!/usr/bin/env bash
# What --verbose says of each output's metadata, against exiftool's reading
# of the output, over a table of files: a camera's 64.9 KB EXIF with its
# maker note and thumbnail, EXIF too large for a JPEG segment with its
# thumbnail and even without it, a thumbnail that filtering removes,
# Ducky and other APP segments, and an
# ordinary photo's EXIF, XMP, IPTC and profile; each into JPEG, PNG and
# TIFF. A tag the output lacks must be one --verbose named as dropped (or
# a warning as left out), a block named as dropped must be gone, and the
# values both hold must agree. Also: the big block goes JPEG -> JPEG with
# nothing moved but the thumbnail.
# Usage: metadata_claims_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../support/filterhost_script.sh"
icc=/usr/share/color/icc

make_fixtures() (
  set -e
  mkdir fx s
  write_settings s/zk_rev.dat 1 1 1
  "$im" rose: -resize '640x480!' -quality 85 fx/main.jpg
  "$im" rose: -resize '160x120!' -quality 90 fx/thumb.jpg
  "$im" rose: -resize '64x48!' fx/main.png
  python3 "$here/metadata_fixtures.py" fx/main.jpg fx/thumb.jpg fx/main.png fx
  cp fx/main.jpg fx/ducky.jpg
  exiftool -q -overwrite_original -Ducky:Quality=60 -Ducky:Comment=hello -Ducky:Copyright=me fx/ducky.jpg
  cp fx/main.jpg fx/photo.jpg
  exiftool -q -overwrite_original "-ICC_Profile<=$icc/compatibleWithAdobeRGB1998.icc" -Make=Nikon -Model=D1 \
    -Orientation#=6 "-DateTimeOriginal=2024:01:02 03:04:05" -GPSLatitude=48.8584 -GPSLatitudeRef=N \
    "-XMP-dc:Title=a title" -IPTC:Keywords=tower fx/photo.jpg
)
must "make the fixtures" make_fixtures

# input, outputs
table=(
  "big.jpg jpg png tif"
  "huge.png jpg png tif"
  "toohuge.png jpg png"
  "badthumb.jpg jpg png"
  "ducky.jpg jpg png tif"
  "segments.jpg jpg png"
  "photo.jpg jpg png tif"
)
for row in "${table[@]}"; do
  read -r name outputs <<< "$row"
  for suffix in $outputs; do
    case=$name' -> '$suffix out=${name%.*}_out.$suffix
    fh apply "$plugin" "fx/$name" -o "$out" --settings-dir s --quiet --force --verbose >said.txt 2>&1
    tr -d '\r' <said.txt >said
    if [ ! -f "$out" ]; then bad "$case: no output ($(cat said))"; continue; fi
    problems=$(python3 "$here/metadata_claims.py" "fx/$name" "$out" said 2>&1) ||
      problems="the comparison failed: $problems"
    claim=$(grep -- ' -> ' said | sed 's/.* -> //')
    if [ -z "$problems" ]; then ok "$case: exiftool reads what --verbose says ($claim)"
    else bad "$case: --verbose says \"$claim\"; $(printf '%s' "$problems" | tr '\n' ';' | head -c 600)"; fi
  done
done

# The table's claims, in words: the camera's block whole into JPEG, the
# 70 KB one without its thumbnail, the too large one named, Ducky kept.
expect_claim() {  # CASE FILE PATTERN
  if grep -qE -- "$3" "$2"; then ok "$1: --verbose says what it should"; else bad "$1: --verbose says $(cat "$2")"; fi
}
fh apply "$plugin" fx/big.jpg -o big_claim.jpg --settings-dir s --quiet --force --verbose 2>&1 | tr -d '\r' >c1
expect_claim "big.jpg -> jpg" c1 '^fx/big.jpg: EXIF 63.4 KB -> all written$'
fh apply "$plugin" fx/huge.png -o huge_claim.jpg --settings-dir s --quiet --force --verbose 2>&1 | tr -d '\r' >c2
expect_claim "huge.png -> jpg" c2 '-> EXIF thumbnail dropped \(the EXIF block is [0-9]+ bytes, more than the 65527'
fh apply "$plugin" fx/toohuge.png -o toohuge_claim.jpg --settings-dir s --quiet --force --verbose 2>&1 | tr -d '\r' >c3
expect_claim "toohuge.png -> jpg" c3 '-> EXIF dropped \([0-9]+ bytes, more than the 65527 one APP1 segment can hold, even without its thumbnail\)'
fh apply "$plugin" fx/ducky.jpg -o ducky_claim.png --settings-dir s --quiet --force --verbose 2>&1 | tr -d '\r' >c4
expect_claim "ducky.jpg -> png" c4 '-> Ducky segment \([0-9]+ bytes\) dropped \(no place in PNG\)'
fh apply "$plugin" fx/segments.jpg -o segments_claim.jpg --settings-dir s --quiet --force --verbose 2>&1 | tr -d '\r' >c5
expect_claim "segments.jpg -> jpg" c5 '-> APP12 segment \(\[picture info\]\), APP2 segment \(FPXR\), APP15 segment \(ZKJUNK\) dropped'

# The camera's block into JPEG: the same size, and every byte as it was
# but the thumbnail's room and its length.
same_layout() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
def exif(path):
    d = open(path, 'rb').read()
    i = 2
    while d[i] == 0xFF and d[i + 1] != 0xDA:
        n = struct.unpack('>H', d[i + 2:i + 4])[0]
        if d[i + 1] == 0xE1 and d[i + 4:i + 10] == b'Exif\0\0':
            return d[i + 10:i + 2 + n]
        i += 2 + n
    return b''
a, b = exif(sys.argv[1]), exif(sys.argv[2])
u16 = lambda d, i: struct.unpack('<H', d[i:i + 2])[0]
u32 = lambda d, i: struct.unpack('<I', d[i:i + 4])[0]
ifd1 = u32(a, 8 + 2 + 12 * u16(a, 8))
fields = {u16(a, ifd1 + 2 + 12 * k): ifd1 + 2 + 12 * k + 8 for k in range(u16(a, ifd1))}
at, old = u32(a, fields[0x0201]), u32(a, fields[0x0202])
# Allowed to differ: the thumbnail's room and its length's field.
room = set(range(at, at + old)) | set(range(fields[0x0202], fields[0x0202] + 4))
differs = [i for i in range(min(len(a), len(b))) if a[i] != b[i] and i not in room]
print('%d %d %s' % (len(a), len(b), 'same' if not differs and u32(b, fields[0x0201]) == at else differs[:5]))
PY
}
layout=$(same_layout fx/big.jpg big_out.jpg)
read -r before after same <<< "$layout"
[ "$same" = same ] && [ "$before" = "$after" ] && ok "big.jpg -> jpg: EXIF block of $layout bytes, only the thumbnail changed" ||
  bad "big.jpg -> jpg: EXIF layout (before, after, differences): $layout"

finish metadata_claims_test
