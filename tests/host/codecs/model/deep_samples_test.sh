#!/usr/bin/env bash
# Deep samples end to end under Wine, each against the exact value computed
# here: a 16-bit PNG holding every 16-bit value, and 10- and 12-bit HEIF
# (made by libheif's heif-enc) holding every value of their depth, all
# channels inverted, must give 255 - round(v * 255 / (2^bits - 1)) for
# each sample v. The HEIFs are coded in RGB at 4:4:4, so no colour
# conversion stands between the samples and the levels; x265 still moves
# some samples by one, so v is what libheif's own heif-convert decodes.
# (16-bit TIFF is held to the same in the TIFF test.)
# Usage: deep_samples_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
. "$(dirname "$0")/../../../support/filterhost_script.sh"

# W H BITS: raw 16-bit RGB, least significant byte first, that walks every
# value of BITS bits in R, and other orders in G and B; each value is
# widened to 16 bits by repeating its bits, which heif-enc narrows back.
samples() {
  python3 - "$@" <<'PY'
import struct, sys
w, h, bits = map(int, sys.argv[1:4])
top = (1 << bits) - 1
out = bytearray()
for i in range(w * h):
    for v in (i % (top + 1), (i * 7 + 3) % (top + 1), (top - i * 3) % (top + 1)):
        out += struct.pack("<H", ((v << (16 - bits)) | (v >> (2 * bits - 16))) & 0xFFFF)
sys.stdout.buffer.write(out)
PY
}
rgba16() { "$im" "$1" -depth 16 -endian LSB rgba:-; }

make_fixtures() (
  set -e
  mkdir all
  write_settings all/zk_rev.dat 1 1 1
  samples 256 256 16 | "$im" -size 256x256 -depth 16 -endian LSB rgb:- deep16.png
  local bits
  for bits in 10 12; do
    samples 64 64 $bits | "$im" -size 64x64 -depth 16 -endian LSB rgb:- source$bits.png
    heif-enc -b $bits -L -p chroma=444 --matrix_coefficients=0 source$bits.png -o deep$bits.heic >/dev/null
    heif-convert deep$bits.heic decoded$bits.png >/dev/null
  done
)
must "make the fixtures" make_fixtures

# source, the bits of its samples, the file the samples are read from
cases=("deep16.png 16 deep16.png" "deep10.heic 10 decoded10.png" "deep12.heic 12 decoded12.png")
for entry in "${cases[@]}"; do
  read -r source bits decoded <<< "$entry"
  out=${source%.*}_out.png
  fh apply "$plugin" "$source" -o "$out" --settings-dir all --quiet --force
  exact=$(rgba16 "$decoded" | python3 "$support/nearest_levels.py" RGB "$bits" | sha256sum | cut -c1-16)
  if [ "$(pixels "$out")" = "$exact" ]; then ok "$source ($bits bits) inverts to the nearest level"
  else bad "$source ($bits bits) differs from the nearest levels of its samples, inverted"; fi
done

finish deep_samples_test
