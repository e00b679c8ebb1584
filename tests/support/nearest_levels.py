#!/usr/bin/env python3
"""The exact result of inverting a deep image's channels at 8 bits.

Reads 16-bit RGBA samples, least significant byte first (ImageMagick's
"-depth 16 -endian LSB rgba:-"), and writes 8-bit RGBA: each sample at its
nearest level, round(v / 257), and the channels named in the argument
("RG", "RGB", ...) inverted, 255 minus that level. ImageMagick's own
"-depth 8" takes the level below, so it is no reference for deep samples.
With BITS (10, 12) the samples are that many bits shifted up to 16, as
libheif's heif-convert writes them: v is the sample shifted back down, and
its level round(v * 255 / (2^BITS - 1)).
Usage: nearest_levels.py CHANNELS [BITS] < samples > pixels
"""
import struct
import sys

inverted = {"R": 0, "G": 1, "B": 2}
flip = [i in [inverted[c] for c in sys.argv[1]] for i in range(4)]
bits = int(sys.argv[2]) if len(sys.argv) > 2 else 16
top = (1 << bits) - 1
data = sys.stdin.buffer.read()
samples = struct.unpack("<%dH" % (len(data) // 2), data)
out = bytearray(len(samples))
for i, v in enumerate(samples):
    v >>= 16 - bits
    level = (2 * v * 255 + top) // (2 * top)
    out[i] = 255 - level if flip[i % 4] else level
sys.stdout.buffer.write(out)
