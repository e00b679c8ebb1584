#!/usr/bin/env python3
# A large PPM on stdout, made of a small raw RGB tile repeated, for inputs
# larger than ImageMagick makes under Debian's policy; with `bmp`, the same
# image as a 24-bit bottom-up BMP at 72 dots an inch.
# Usage: tiled_ppm.py TILE.rgb TILE_SIZE SIZE [bmp] (a square SIZE x SIZE
# image; SIZE a multiple of TILE_SIZE, and of 4 for a BMP, whose rows then
# need no padding)
import struct
import sys

tile, n, size = open(sys.argv[1], 'rb').read(), int(sys.argv[2]), int(sys.argv[3])
bmp = sys.argv[4:] == ['bmp']
rows = [tile[i * n * 3:(i + 1) * n * 3] * (size // n) for i in range(n)]
out = sys.stdout.buffer
if bmp:
    data = size * size * 3
    out.write(b'BM' + struct.pack('<IIIIiiHHIIiiII', 54 + data, 0, 54, 40, size, size, 1, 24, 0, data, 2835, 2835, 0, 0))
    for i, row in enumerate(rows):
        bgr = bytearray(row)
        bgr[0::3], bgr[2::3] = row[2::3], row[0::3]
        rows[i] = bytes(bgr)
else:
    out.write(b'P6\n%d %d\n255\n' % (size, size))
for y in range(size):
    out.write(rows[(size - 1 - y) % n] if bmp else rows[y % n])
