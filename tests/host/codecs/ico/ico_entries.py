#!/usr/bin/env python3
"""An ICO's entries, one a line in file order: WIDTHxHEIGHT and its coding
("png", or "dib" and its bit count), from each entry's own header. With
--masks, for each 32-bit DIB entry whether its AND mask is 1 exactly where
its alpha is 0 ("mask agrees" or "mask differs"), as readers that ignore
the alpha need it.
Usage: ico_entries.py [--masks] FILE.ico
"""
import struct
import sys

masks = sys.argv[1] == "--masks"
data = open(sys.argv[-1], "rb").read()
_, kind, count = struct.unpack_from("<HHH", data, 0)
for i in range(count):
    size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
    entry = data[offset:offset + size]
    if entry[:8] == b"\x89PNG\r\n\x1a\n":
        width, height = struct.unpack_from(">II", entry, 16)
        print("%dx%d png" % (width, height))
    else:
        width, height, _, bits = struct.unpack_from("<iiHH", entry, 4)
        height //= 2
        if not masks:
            print("%dx%d dib %d" % (width, height, bits))
            continue
        if bits != 32:
            continue
        header = struct.unpack_from("<I", entry, 0)[0]
        colour = entry[header:header + width * height * 4]
        mask = entry[header + width * height * 4:]
        stride = (width + 31) // 32 * 4
        agrees = all(((mask[y * stride + x // 8] >> (7 - x % 8)) & 1) == (colour[(y * width + x) * 4 + 3] == 0)
                     for y in range(height) for x in range(width))
        print("%dx%d mask %s" % (width, height, "agrees" if agrees else "differs"))
