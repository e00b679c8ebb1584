#!/usr/bin/env bash
# ICO in filterhost, end to end under Wine: icons ImageMagick writes (32-bit
# entries of several sizes, 1-, 4- and 8-bit ones with their masks, alpha)
# and one whose entries are PNG files (put together here), every entry
# inverted against ImageMagick's own inversion of it; an ICO output keeps
# every entry at its size and in its coding (read back by ImageMagick); an
# output of one image gets the largest entry, with the warning; a cursor
# read as an icon; crafted directories refused in one line with no output.
# Usage: ico_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"
here=$(cd "$(dirname "$0")" && pwd)
entries() { python3 "$here/ico_entries.py" "$1" | tr '\n' ' '; }

# make_icon OUT KIND FILE...: an icon (KIND 1) or cursor (2) of the files'
# bytes as its entries, each stored whole (PNG files: PNG-coded entries).
make_icon() {
  python3 - "$@" <<'PY'
import struct, sys
out, kind, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
blobs = [open(f, "rb").read() for f in files]
head = struct.pack("<HHH", 0, kind, len(blobs))
offset = 6 + 16 * len(blobs)
for b in blobs:
    w, h = struct.unpack_from(">II", b, 16) if b[:4] == b"\x89PNG" else (0, 0)
    head += struct.pack("<BBBBHHII", w & 255, h & 255, 0, 0, 1, 32, len(b), offset)
    offset += len(b)
open(out, "wb").write(head + b"".join(blobs))
PY
}

make_fixtures() {
  set -e
  mkdir -p in src
  "$im" rose: -define icon:auto-resize=64,32,16 in/sizes.ico
  "$im" \( rose: -resize 32x32! -colors 2 \) \( rose: -resize 24x24! -colors 16 \) \
        \( rose: -resize 20x20! -colors 200 \) in/palette.ico
  "$im" rose: -resize 40x40! -alpha on -channel A -fx 'i/w' +channel in/alpha.ico  # column 0 transparent
  "$im" rose: -resize 256x256! -alpha on -channel A -fx 'j/h' +channel src/png256.png
  "$im" rose: -resize 48x48! src/png48.png
  make_icon src/pngs.ico 1 src/png48.png src/png256.png
  # PNG-coded entries, the largest not first in the file.
  cp src/pngs.ico in/pngs.ico
  make_icon in/cursor.cur 2 src/png48.png
}
must "make the ICO fixtures" make_fixtures

mkdir -p out s7
write_settings s7/zk_rev.dat 1 1 1

# --- every entry, through an ICO output, against ImageMagick's inversion
# of the input's entry of the same size.
for input in in/sizes.ico in/palette.ico in/alpha.ico in/pngs.ico; do
  name=$(basename "$input" .ico)
  fh apply "$plugin" "$input" -o "out/$name.ico" --settings-dir s7 --quiet || { bad "$name: filterhost failed"; continue; }
  # The same sizes and codings (a DIB entry is written 32-bit), the largest first.
  want=$(python3 "$here/ico_entries.py" "$input" | sed 's/dib [0-9]*/dib 32/' | sort -t x -k1,1nr -s | tr '\n' ' ')
  got=$(entries "out/$name.ico")
  [ "$got" = "$want" ] && ok "$name: entries $got" || bad "$name: entries '$got', not '$want'"
  count=$(identify "$input" | wc -l)
  for ((i = 0; i < count; i++)); do
    size=$(identify -format '%wx%h' "$input[$i]")
    j=$(identify -format '%wx%h\n' "out/$name.ico" | grep -n "^$size\$" | head -1 | cut -d: -f1)
    [ -n "$j" ] || { bad "$name: no $size entry"; continue; }
    "$im" "$input[$i]" -channel RGB -negate +channel ref.png
    "$im" "out/$name.ico[$((j - 1))]" got.png
    [ "$(pixels got.png)" = "$(pixels ref.png)" ] && ok "$name $size agrees with ImageMagick" \
      || bad "$name $size differs from ImageMagick -negate"
  done
done

masks=$(python3 "$here/ico_entries.py" --masks out/alpha.ico)
[ "$masks" = "40x40 mask agrees" ] && ok "alpha: the AND mask where the alpha is 0" || bad "alpha: $masks"

# --- one image: the largest entry, with the warning.
err=$(fh apply "$plugin" in/pngs.ico -o out/pngs.png --settings-dir s7 2>&1 >/dev/null)
"$im" src/png256.png -channel RGB -negate +channel ref.png
[ "$(pixels out/pngs.png)" = "$(pixels ref.png)" ] && ok "PNG output: the 256 x 256 entry" || bad "PNG output is not the largest entry"
printf '%s' "$err" | grep -q "1 more frame left out: PNG holds one image" && ok "warned: $err" || bad "no warning ($err)"
fh apply "$plugin" in/cursor.cur -o out/cursor.png --settings-dir s7 --quiet
"$im" src/png48.png -channel RGB -negate +channel ref.png
[ "$(pixels out/cursor.png)" = "$(pixels ref.png)" ] && ok "a cursor read as an icon" || bad "cursor"
# Another format into ICO: one 32-bit entry; too large for an entry: refused.
fh apply "$plugin" src/png48.png -o out/from_png.ico --settings-dir s7 --quiet
[ "$(entries out/from_png.ico)" = "48x48 dib 32 " ] && ok "PNG into ICO: one DIB entry" || bad "PNG into ICO: $(entries out/from_png.ico)"
"$im" rose: -resize 300x20! src/wide.png
refused_output=refused.ico refusal_settings=s7
expect_refusal "too wide for an entry" "an ICO entry is 256 x 256 at most" src/wide.png

# --- refused
refused_output=refused.png
mkdir -p bad
head -c 40 in/sizes.ico >bad/cut.ico
printf '\0\0\1\0\0\0' >bad/none.ico
python3 - <<'PY'
import struct
d = bytearray(open("in/sizes.ico", "rb").read())
open("bad/offset.ico", "wb").write(d[:18] + struct.pack("<I", len(d)) + d[22:])
off = struct.unpack_from("<I", d, 18)[0]
e = bytearray(d); struct.pack_into("<H", e, off + 14, 3); open("bad/bits.ico", "wb").write(e)
e = bytearray(d); struct.pack_into("<I", e, off + 16, 1); open("bad/rle.ico", "wb").write(e)
e = bytearray(d); struct.pack_into("<ii", e, off + 4, 3000, 6000); open("bad/claims.ico", "wb").write(e)
PY
expect_refusal "cut" "truncated ICO data" bad/cut.ico
expect_refusal "no entries" "corrupt ICO header (no entries)" bad/none.ico
expect_refusal "entry past the end" "truncated ICO data" bad/offset.ico
expect_refusal "3-bit entry" "corrupt ICO header (3-bit entry)" bad/bits.ico
expect_refusal "compressed entry" "corrupt ICO header (compressed DIB entry)" bad/rle.ico
expect_refusal "entry claims more than it holds" "far more than the" bad/claims.ico

finish "ico"
