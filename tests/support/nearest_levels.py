#!/usr/bin/env python3
"""The exact result of inverting a deep image's channels at 8 bits.

Reads 16-bit RGBA samples, least significant byte first (ImageMagick's
"-depth 16 -endian LSB rgba:-"), and writes 8-bit RGBA: each sample at its
nearest level, round(v / 257), and the channels named in the argument
("RG", "RGB", ...) inverted, 255 minus that level. ImageMagick's own
"-depth 8" takes the level below, so it is no reference for deep samples.
Usage: nearest_levels.py CHANNELS < samples > pixels
"""
import struct
import sys

inverted = {"R": 0, "G": 1, "B": 2}
flip = [i in [inverted[c] for c in sys.argv[1]] for i in range(4)]
data = sys.stdin.buffer.read()
samples = struct.unpack("<%dH" % (len(data) // 2), data)
out = bytearray(len(samples))
for i, v in enumerate(samples):
    level = (2 * v + 257) // 514
    out[i] = 255 - level if flip[i % 4] else level
sys.stdout.buffer.write(out)
