#!/usr/bin/env bash
# A GeoTIFF's georeferencing through TIFF -> TIFF, page by page: a
# three-page file (geotiff_pages.py) whose pages hold different GeoTIFF
# tags (and the last none), and its first page alone, written whole and
# streamed, read back by exiftool and by libtiff's tiffinfo against the
# source less GDAL's two tags, which describe the sample values and are
# dropped; and what --verbose says of each into TIFF, into PNG, with
# --keep and with --strip.
# Usage: tiff_geotiff_test.sh RUNNER... -- BIN_DIR
set -uo pipefail

. "$(dirname "$0")/../../../support/script_test.sh"
parse_runner "$@"
here=$(cd "$(dirname "$0")" && pwd)   # the fixture makers beside this script
. "$here/../../../support/filterhost_script.sh"
mkdir -p src out s
must "make the sources" python3 "$here/geotiff_pages.py" src/pages.tif src/first.tif

# The eight tags of every page, by page (IFD0, IFD1, ...), binary values
# in base64, as exiftool reads them; GDAL's left out with NO_GDAL set.
geo_tags() {
  exiftool -j -b -n -G1 -a -PixelScale -ModelTiePoint -ModelTransform -GeoTiffDirectory -GeoTiffDoubleParams \
    -GeoTiffAsciiParams ${NO_GDAL:+--}-GDALMetadata ${NO_GDAL:+--}-GDALNoData "$1" 2>/dev/null |
    python3 -c 'import json, sys; d = json.load(sys.stdin)[0]; d.pop("SourceFile")
print("\n".join(f"{k}={v}" for k, v in sorted(d.items())))'
}
# The same as tiffinfo lists them: each directory's tags libtiff does not
# name, with their values.
tiff_tags() { tiffinfo "$1" 2>/dev/null | grep -E '^TIFF Directory|^  Tag (33550|33922|34264|3473[5-7]|4211[23]):' | sed 's/ at offset.*//'; }
verbose_of() { fh apply "$plugin" "$1" -o "$2" --settings-dir s --force --verbose "${@:3}" 2>&1 | tr -d '\r' | grep -F "$(basename "$1"):"; }

convert_to() { fh apply "$plugin" "$1" -o "$2" --settings-dir s --force --quiet || echo "$1 -> $2" >>failures; }
convert_to src/pages.tif out/pages.tif
convert_to src/first.tif out/first.tif
FILTERHOST_STREAM_ABOVE_PIXELS=0 convert_to src/first.tif out/first_streamed.tif
[ ! -s failures ] && ok "every conversion ran" || bad "filterhost failed: $(tr '\n' ' ' <failures)"

[ "$(geo_tags src/pages.tif | grep -c "^IFD[01]:")" -eq 9 ] && ok "exiftool reads 9 tags of the source's pages" ||
  bad "the source is not as made: $(geo_tags src/pages.tif)"
for row in "pages.tif:pages.tif:three pages, whole" "first.tif:first.tif:one page, whole" \
           "first.tif:first_streamed.tif:one page, streamed"; do
  IFS=: read -r source output what <<<"$row"
  wanted=$(NO_GDAL=1 geo_tags src/$source) got=$(geo_tags out/$output)
  [ "$wanted" = "$got" ] && ok "$what: $(echo "$got" | wc -l) GeoTIFF tags kept page by page, GDAL's dropped" ||
    bad "$what: exiftool reads (< wanted, > got): $(diff <(echo "$wanted") <(echo "$got") | grep '^[<>]')"
  wanted=$(tiff_tags src/$source | grep -v 'Tag 4211') got=$(tiff_tags out/$output)
  [ "$wanted" = "$got" ] && ok "$what: tiffinfo lists the same tags and values" ||
    bad "$what: tiffinfo lists (< wanted, > got): $(diff <(echo "$wanted") <(echo "$got") | grep '^[<>]')"
done
warnings=$(exiftool -q -s3 -Warning out/*.tif)
[ -z "$warnings" ] && ok "no exiftool warnings" || bad "exiftool warns: $warnings"

gdal="GDAL metadata and no-data value dropped (they describe the sample values, which the filter changes)"
carried="GeoTIFF georeferencing (4 tags), GDAL metadata and no-data value"
while IFS='|' read -r output flag wanted; do
  line=$(verbose_of src/first.tif out/verbose.$output $flag)
  [ "$line" = "src/first.tif: $wanted" ] && ok "--verbose into $output${flag:+ $flag}: $wanted" ||
    bad "--verbose into $output${flag:+ $flag}: '$line', not '$wanted'"
done <<EOF_ROWS
tif||$carried -> $gdal
png||$carried -> GeoTIFF georeferencing (4 tags) dropped (no place in PNG), $gdal
tif|--keep own|$carried -> $gdal
tif|--keep icc|$carried -> GeoTIFF georeferencing (4 tags) dropped (not in --keep), $gdal
tif|--strip|$carried -> none written (--strip)
EOF_ROWS
[ -z "$(geo_tags out/verbose.tif)" ] && ok "--strip writes no GeoTIFF tag" || bad "--strip kept: $(geo_tags out/verbose.tif)"

finish tiff_geotiff_test
