#!/usr/bin/env python3
"""A three-page GeoTIFF for the georeferencing test, little-endian,
uncompressed RGB:

  page 1 (20 x 10): ModelPixelScale, ModelTiepoint, a GeoKey directory
          with its ASCII parameters, and GDAL's metadata and no-data tags;
  page 2 (12 x 8): ModelTransformation, a GeoKey directory with its
          double parameters;
  page 3 (6 x 4): none of them.

and FIRST.tif, page 1 alone. Usage: geotiff_pages.py OUT.tif FIRST.tif
"""
import struct
import sys

ASCII, SHORT, LONG, DOUBLE = 2, 3, 4, 12
FORMAT = {SHORT: "H", LONG: "I", DOUBLE: "d"}

PAGES = [
    (20, 10, [
        (33550, DOUBLE, [0.5, 0.25, 0.0]),
        (33922, DOUBLE, [0, 0, 0, 440720.0, 3751320.0, 0, 19, 9, 0, 440730.0, 3751317.75, 0]),
        (34735, SHORT, [1, 1, 0, 4, 1024, 0, 1, 1, 1025, 0, 1, 1, 1026, 34737, 21, 0, 3072, 0, 1, 26711]),
        (34737, ASCII, b"NAD27 / UTM zone 11N|"),
        (42112, ASCII, b'<GDALMetadata><Item name="STATISTICS_MEAN" sample="0">12.5</Item></GDALMetadata>'),
        (42113, ASCII, b"0"),
    ]),
    (12, 8, [
        (34264, DOUBLE, [0.1, 0, 0, 100.5, 0, -0.1, 0, 200.25, 0, 0, 1, 0, 0, 0, 0, 1]),
        (34735, SHORT, [1, 1, 0, 3, 1024, 0, 1, 2, 2048, 0, 1, 4326, 2057, 34736, 1, 1]),
        (34736, DOUBLE, [298.257223563, 6378137.0]),
    ]),
    (6, 4, []),
]


def encode(kind, items):
    if kind == ASCII:
        return items + b"\0"
    return struct.pack("<" + FORMAT[kind] * len(items), *items)


def tiff(pages):
    out = bytearray(b"II*\0\0\0\0\0")
    links = [4]
    for index, (width, height, tags) in enumerate(pages):
        pixels = bytes((x * 13 + y * 7 + c * 50 + index * 30) % 256
                       for y in range(height) for x in range(width) for c in range(3))
        strip_at = len(out)
        out += pixels + b"\0" * (len(pixels) % 2)
        entries = [(256, SHORT, [width]), (257, SHORT, [height]), (258, SHORT, [8, 8, 8]), (259, SHORT, [1]),
                   (262, SHORT, [2]), (273, LONG, [strip_at]), (277, SHORT, [3]), (278, SHORT, [height]),
                   (279, LONG, [len(pixels)]), (284, SHORT, [1])] + tags
        entries.sort()
        values = bytearray()
        directory_at = len(out)
        head = 2 + 12 * len(entries) + 4
        body = bytearray(struct.pack("<H", len(entries)))
        for tag, kind, items in entries:
            data = encode(kind, items)
            count = len(data) // {ASCII: 1, SHORT: 2, LONG: 4, DOUBLE: 8}[kind]
            if len(data) <= 4:
                field = data.ljust(4, b"\0")
            else:
                values += b"\0" * ((directory_at + head + len(values)) % 2)
                field = struct.pack("<I", directory_at + head + len(values))
                values += data
            body += struct.pack("<HHI", tag, kind, count) + field
        struct.pack_into("<I", out, links[-1], directory_at)
        links.append(directory_at + len(body))
        out += body + b"\0\0\0\0" + values
        out += b"\0" * (len(out) % 2)
    return bytes(out)


def main():
    open(sys.argv[1], "wb").write(tiff(PAGES))
    open(sys.argv[2], "wb").write(tiff(PAGES[:1]))


main()
