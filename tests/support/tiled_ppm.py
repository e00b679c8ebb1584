#!/usr/bin/env python3
# A large PPM on stdout, made of a small raw RGB tile repeated, for inputs
# larger than ImageMagick makes under Debian's policy.
# Usage: tiled_ppm.py TILE.rgb TILE_SIZE SIZE (a square SIZE x SIZE image;
# SIZE a multiple of TILE_SIZE)
import sys

tile, n, size = open(sys.argv[1], 'rb').read(), int(sys.argv[2]), int(sys.argv[3])
rows = [tile[i * n * 3:(i + 1) * n * 3] * (size // n) for i in range(n)]
out = sys.stdout.buffer
out.write(b'P6\n%d %d\n255\n' % (size, size))
for y in range(size):
    out.write(rows[y % n])
