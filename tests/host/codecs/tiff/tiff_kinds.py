#!/usr/bin/env python3
"""TIFF files of the kinds ImageMagick does not write, with the pixels a
reader must make of them, computed here from the samples written.

For each case, DIR/NAME.tif and DIR/NAME.rgba: the 8-bit RGBA the plug-in
sees (before it inverts anything), by the rule the README gives: unsigned
samples at their nearest level round(v * 255 / (2^bits - 1)); signed ones
counted from their type's minimum; floats as 0.0 to 1.0, clamped, at
round(255 * v); SMinSampleValue and SMaxSampleValue, where given, as the
range of a signed or float sample; associated colour divided by its alpha
at the sample's depth; CMYK without a profile as the nearest level of
(1 - C)(1 - K). Kinds that are not read go to DIR/refused.
Usage: tiff_kinds.py DIR
"""
import math
import os
import struct
import sys

W, H = 19, 7  # not a multiple of anything: rows end inside a byte, tiles overhang


def level(v, bits):
    top = (1 << bits) - 1
    return (v * 510 + top) // (2 * top)


def pack_row(values, bits, e):
    if bits in (8, 16, 32, 64):
        return struct.pack(e + {8: 'B', 16: 'H', 32: 'I', 64: 'Q'}[bits] * len(values), *values)
    if bits == 24:
        return b''.join(v.to_bytes(3, 'little' if e == '<' else 'big') for v in values)
    acc, n, out = 0, 0, bytearray()
    for v in values:
        acc, n = acc << bits | v, n + bits
        while n >= 8:
            out.append(acc >> (n - 8) & 255)
            n -= 8
    if n:
        out.append(acc << (8 - n) & 255)
    return bytes(out)


def float_bits(f, bits):
    if bits == 16:
        return struct.unpack('<H', struct.pack('<e', f))[0]
    if bits == 32:
        return struct.unpack('<I', struct.pack('<f', f))[0]
    if bits == 64:
        return struct.unpack('<Q', struct.pack('<d', f))[0]
    # 24: sign, 7 bits of exponent biased by 63, 16 of mantissa (finite, normal or 0)
    if f == 0:
        return 0
    if math.isnan(f):
        return 0x7F0001
    sign = 0x800000 if f < 0 else 0
    m, x = math.frexp(abs(f))  # abs(f) = m * 2^x, 0.5 <= m < 1
    return sign | (x - 1 + 63) << 16 | int(round((m * 2 - 1) * 65536)) & 0xFFFF


def write_tiff(path, e, entries, planes):
    """entries: (tag, type, values) without strip tags; planes: list of
    byte strings, one strip each (or tiles: list of lists)."""
    tiled = isinstance(planes[0], list)
    chunks = [c for p in planes for c in (p if tiled else [p])]
    entries = list(entries)
    offsets_tag, counts_tag = (324, 325) if tiled else (273, 279)
    entries += [(offsets_tag, 4, [0] * len(chunks)), (counts_tag, 4, [len(c) for c in chunks])]
    entries.sort()
    sizes = {3: 2, 4: 4, 12: 8}
    codes = {3: 'H', 4: 'I', 12: 'd'}
    ifd = 8
    extra = ifd + 2 + 12 * len(entries) + 4
    blobs, fields = bytearray(), []
    data_at = None
    # values that do not fit in 4 bytes follow the IFD; strip data after them
    layout = []
    for tag, kind, values in entries:
        size = sizes[kind] * len(values)
        layout.append((tag, kind, values, size))
    cursor = extra
    places = {}
    for tag, kind, values, size in layout:
        if size > 4:
            places[tag] = cursor
            cursor += size + (size & 1)
    data_at = cursor
    chunk_offsets, at = [], data_at
    for c in chunks:
        chunk_offsets.append(at)
        at += len(c)
    out = bytearray((b'II*\0' if e == '<' else b'MM\0*') + struct.pack(e + 'I', ifd))
    out += struct.pack(e + 'H', len(entries))
    tail = bytearray()
    for tag, kind, values, size in layout:
        if tag == offsets_tag:
            values = chunk_offsets
        raw = struct.pack(e + codes[kind] * len(values), *values)
        if size > 4:
            out += struct.pack(e + 'HHII', tag, kind, len(values), places[tag])
            tail += raw + b'\0' * (size & 1)
        else:
            out += struct.pack(e + 'HHI', tag, kind, len(values)) + raw + b'\0' * (4 - size)
    out += struct.pack(e + 'I', 0) + tail
    assert len(out) == data_at
    for c in chunks:
        out += c
    open(path, 'wb').write(out)


def make(d, name, samples, bits, photometric, fmt=1, extra=None, planar=1, e='<', tile=None, more=(),
         colourmap=None):
    """samples: function (x, y, s) -> stored value (int, or float for fmt 3);
    extra: ExtraSamples value or None."""
    raw = [[samples(x, y) for x in range(W)] for y in range(H)]
    spp = len(raw[0][0])

    def stored(v):
        if fmt == 3:
            return float_bits(v, bits)
        if fmt == 2:
            return v & ((1 << bits) - 1)
        return v

    def rows_of(plane_samples, width, y0, y1, x0):
        out = bytearray()
        for y in range(y0, y1):
            vals = []
            for x in range(x0, x0 + width):
                px = raw[y][x] if (x < W and y < H) else [0] * spp
                vals += [stored(px[s]) for s in plane_samples]
            out += pack_row(vals, bits, e)
        return bytes(out)

    plane_sets = [list(range(spp))] if planar == 1 else [[s] for s in range(spp)]
    if tile:
        planes = [[rows_of(ps, tile, ty, ty + tile, tx) for ty in range(0, H, tile) for tx in range(0, W, tile)]
                  for ps in plane_sets]
    else:
        planes = [rows_of(ps, W, 0, H, 0) for ps in plane_sets]
    entries = [(256, 3, [W]), (257, 3, [H]), (258, 3, [bits] * spp), (259, 3, [1]), (262, 3, [photometric]),
               (277, 3, [spp]), (284, 3, [planar]), (339, 3, [fmt] * spp)]
    entries += [(322, 3, [tile]), (323, 3, [tile])] if tile else [(278, 3, [H])]
    if extra is not None:
        entries.append((338, 3, [extra]))
    if colourmap:
        entries.append((320, 3, colourmap))
    entries += list(more)
    write_tiff(os.path.join(d, name + '.tif'), e, entries, planes)
    return raw


def expect(d, name, pixels):
    out = bytearray()
    for row in pixels:
        for p in row:
            out += bytes(p)
    open(os.path.join(d, name + '.rgba'), 'wb').write(out)


def grey(v, a=255):
    return (v, v, v, a)


def unassociate(c, a, bits):
    top = (1 << bits) - 1
    if a == 0:
        return 0 if c == 0 else 255
    return level(min(top, math.floor(c * top / a + 0.5)), bits)


def main(d):
    os.makedirs(d, exist_ok=True)

    def uint_case(name, bits, spp, photometric, extra=None, planar=1, e='<', tile=None, associated=False):
        top = (1 << bits) - 1

        def samples(x, y):
            px = [(x * 37 + y * 101 + s * 59) * 7919 % (top + 1) for s in range(spp)]
            if associated:
                px[-1] = max(px[:-1] + [px[-1]])
            return px
        raw = make(d, name, samples, bits, photometric, extra=extra, planar=planar, e=e, tile=tile)
        colours = 1 if photometric < 2 else 3
        out = []
        for row in raw:
            o = []
            for px in row:
                a = level(px[colours], bits) if spp > colours else 255
                if associated:
                    cs = [unassociate(px[c], px[colours], bits) for c in range(colours)]
                else:
                    cs = [level(px[c], bits) for c in range(colours)]
                if photometric == 0:
                    cs = [255 - c for c in cs]
                o.append((cs[0], cs[0], cs[0], a) if colours == 1 else (cs[0], cs[1], cs[2], a))
            out.append(o)
        expect(d, name, out)

    uint_case('grey12', 12, 1, 1)
    uint_case('grey12_big_endian_tiled', 12, 1, 1, e='>', tile=16)
    uint_case('white6', 6, 1, 0)
    uint_case('grey3', 3, 1, 1)
    uint_case('grey2_alpha_planes', 2, 2, 1, extra=2, planar=2)
    uint_case('grey4_alpha', 4, 2, 1, extra=2)
    uint_case('rgb4_associated', 4, 4, 2, extra=1, associated=True)
    uint_case('rgb2_alpha_planes', 2, 4, 2, extra=2, planar=2)
    uint_case('rgb10_planes', 10, 3, 2, planar=2)
    uint_case('rgba12_unassociated', 12, 4, 2, extra=2, e='>')
    uint_case('rgb14_associated_planes', 14, 4, 2, extra=1, planar=2, associated=True)
    uint_case('rgb24', 24, 3, 2)
    uint_case('grey32', 32, 1, 1, e='>')
    uint_case('grey16_alpha_planes', 16, 2, 1, extra=2, planar=2)
    uint_case('grey16_associated_planes', 16, 2, 1, extra=1, planar=2, associated=True)
    uint_case('rgba16_associated', 16, 4, 2, extra=1, associated=True, e='>')
    uint_case('rgb5_tiled', 5, 3, 2, tile=16)

    # Signed: from the type's minimum.
    for bits in (8, 16, 32):
        top = 1 << (bits - 1)
        name = 'signed%d' % bits
        raw = make(d, name, lambda x, y: [((x * 53 + y * 211) * 104729) % (2 * top) - top], bits, 1, fmt=2,
                   e='>' if bits == 16 else '<')
        expect(d, name, [[grey(level(px[0] + top, bits)) for px in row] for row in raw])
    raw = make(d, 'signed16_rgb_planes', lambda x, y: [((x * 53 + y * 211 + s * 7) * 104729) % 65536 - 32768
                                                      for s in range(3)], 16, 2, fmt=2, planar=2)
    expect(d, 'signed16_rgb_planes',
           [[tuple(level(v + 32768, 16) for v in px) + (255,) for px in row] for row in raw])

    # Float: 0.0 to 1.0, clamped; negative, above 1 and NaN included.
    def float_value(x, y, s=0):
        v = ((x * 7 + y * 13 + s * 5) % 40) / 32.0 - 0.125 + x * 1e-3
        return float('nan') if (x, y) == (3, 2) else v
    for bits in (16, 24, 32, 64):
        name = 'float%d' % bits
        raw = make(d, name, lambda x, y: [float_value(x, y)], bits, 1, fmt=3, e='>' if bits == 32 else '<')
        back = lambda v: struct.unpack('<e', struct.pack('<e', v))[0] if bits == 16 else v
        if bits == 24:
            back = lambda v: v if math.isnan(v) else fp24_value(float_bits(v, 24))
        expect(d, name, [[grey(round_fraction(back(px[0]))) for px in row] for row in raw])
    raw = make(d, 'float32_rgba', lambda x, y: [float_value(x, y, s) for s in range(4)], 32, 2, fmt=3, extra=2)
    expect(d, 'float32_rgba', [[tuple(round_fraction(v) for v in px) for px in row] for row in raw])

    # SMinSampleValue and SMaxSampleValue (DOUBLE) as the range.
    ranged = [(340, 12, [-2.0]), (341, 12, [6.0])]
    raw = make(d, 'float32_ranged', lambda x, y: [float_value(x, y) * 8 - 2], 32, 1, fmt=3, more=ranged)
    expect(d, 'float32_ranged', [[grey(round_fraction((px[0] + 2) / 8)) for px in row] for row in raw])
    ranged = [(340, 12, [-1000.0]), (341, 12, [3000.0])]
    raw = make(d, 'signed16_ranged', lambda x, y: [(x * 331 + y * 977) % 6000 - 2000], 16, 1, fmt=2, more=ranged)
    expect(d, 'signed16_ranged', [[grey(round_fraction((px[0] + 1000) / 4000)) for px in row] for row in raw])

    # Palette of 3 and 16 bits, 16-bit entries.
    for bits in (3, 16):
        entries = 1 << bits
        cmap = [(i * 40503 + c * 12345) % 65536 for c in range(3) for i in range(entries)]
        name = 'palette%d' % bits
        raw = make(d, name, lambda x, y: [(x * 5 + y * 3) * 977 % entries], bits, 3, colourmap=cmap)
        expect(d, name, [[tuple((2 * cmap[c * entries + px[0]] + 257) // 514 for c in range(3)) + (255,)
                          for px in row] for row in raw])

    # 16-bit CMYK without a profile: (1 - C)(1 - K) at 16 bits, nearest level.
    def inks(x, y):
        return [(x * 3449 + y * 7001 + s * 13001) % 65536 for s in range(4)]
    for planar in (1, 2):
        name = 'cmyk16' + ('_planes' if planar == 2 else '')
        raw = make(d, name, inks, 16, 5, planar=planar)
        wide = lambda px, c: ((65535 - px[c]) * (65535 - px[3]) * 2 + 65535) // 131070
        expect(d, name, [[tuple(level(wide(px, c), 16) for c in range(3)) + (255,) for px in row] for row in raw])


def refused(d):
    """Kinds that are not read, in DIR/refused."""
    d = os.path.join(d, 'refused')
    os.makedirs(d, exist_ok=True)
    make(d, 'signed64', lambda x, y: [x - y], 64, 1, fmt=2)
    make(d, 'complex', lambda x, y: [x], 32, 1, fmt=5)
    make(d, 'lab12', lambda x, y: [x, 0, 0], 12, 8)


def fp24_value(f):
    exponent, mantissa = (f >> 16) & 127, f & 0xFFFF
    v = math.ldexp(mantissa, -78) if exponent == 0 else math.ldexp(65536 + mantissa, exponent - 79)
    return -v if f & 0x800000 else v


def round_fraction(f):
    if not f > 0:
        return 0
    if f >= 1:
        return 255
    return math.floor(f * 255 + 0.5)


if __name__ == '__main__':
    main(sys.argv[1])
    refused(sys.argv[1])
