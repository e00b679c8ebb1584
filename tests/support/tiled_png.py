#!/usr/bin/env python3
# A large non-interlaced 8-bit RGB PNG on stdout, made of a small raw RGB
# tile repeated (as tiled_ppm.py makes a PPM), deflated fast: for inputs
# larger than ImageMagick makes under Debian's policy.
# Usage: tiled_png.py TILE.rgb TILE_SIZE WIDTH HEIGHT (multiples of TILE_SIZE)
import struct
import sys
import zlib

tile, n = open(sys.argv[1], 'rb').read(), int(sys.argv[2])
width, height = int(sys.argv[3]), int(sys.argv[4])
out = sys.stdout.buffer


def chunk(kind, data):
    out.write(struct.pack('>I', len(data)) + kind + data)
    out.write(struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))


out.write(b'\x89PNG\r\n\x1a\n')
chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
# Each row with filter type 0 in front.
rows = [b'\0' + tile[i * n * 3:(i + 1) * n * 3] * (width // n) for i in range(n)]
deflate = zlib.compressobj(1)
pending = b''
for y in range(height):
    pending += deflate.compress(rows[y % n])
    if len(pending) >= 1 << 20:
        chunk(b'IDAT', pending)
        pending = b''
chunk(b'IDAT', pending + deflate.flush())
chunk(b'IEND', b'')
