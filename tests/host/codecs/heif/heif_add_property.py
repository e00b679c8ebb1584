#!/usr/bin/env python3
"""Gives a HEIF's primary image a rotation (irot), mirror (imir) or nclx
colour (colr) property, as phones and cameras write them, since neither
ImageMagick nor heif-enc 1.15 writes one. The property goes at the end of the ipco box and is associated
with the primary item in ipma; the item offsets in iloc move past the
bytes added. Only the layout libheif writes is handled: one meta box
before the mdat, iloc offsets from the start of the file.
Usage: heif_add_property.py IN OUT irot TURNS | imir AXIS | nclx P T M
  irot: quarter turns anticlockwise (0-3); imir: the axis field as written
  (libheif 1.15 swaps top and bottom for 0); nclx: H.273 colour
  primaries, transfer and matrix codes, full range."""
import struct
import sys


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        yield at, size, kind.decode("latin-1")
        at += size


def find(data, start, end, kind):
    for at, size, k in boxes(data, start, end):
        if k == kind:
            return at, size
    raise SystemExit(f"no {kind} box")


def shifted_iloc(box, after, delta):
    """The iloc box with every offset at or past `after` moved by `delta`."""
    out = bytearray(box)
    version = out[8]
    offset_size, length_size = out[12] >> 4, out[12] & 15
    base_size, index_size = out[13] >> 4, (out[13] & 15 if version in (1, 2) else 0)
    at = 14
    count_bytes = 4 if version == 2 else 2
    count = int.from_bytes(out[at:at + count_bytes], "big")
    at += count_bytes

    def move(at, size):
        value = int.from_bytes(out[at:at + size], "big")
        if size and value >= after:
            out[at:at + size] = (value + delta).to_bytes(size, "big")

    for _ in range(count):
        at += 4 if version == 2 else 2
        method = 0
        if version in (1, 2):
            method = int.from_bytes(out[at:at + 2], "big") & 15
            at += 2
        at += 2  # data reference index
        if method == 0:
            move(at, base_size)
        at += base_size
        extents = int.from_bytes(out[at:at + 2], "big")
        at += 2
        for _ in range(extents):
            at += index_size
            if method == 0:
                move(at, offset_size)
            at += offset_size + length_size
    return bytes(out)


def with_association(ipma, item, index):
    """The ipma box with property `index` associated with `item`."""
    version, flags = ipma[8], int.from_bytes(ipma[9:12], "big")
    wide = flags & 1
    out = bytearray(ipma[:16])
    at = 16
    for _ in range(int.from_bytes(ipma[12:16], "big")):
        id_bytes = 2 if version < 1 else 4
        item_id = int.from_bytes(ipma[at:at + id_bytes], "big")
        count = ipma[at + id_bytes]
        size = id_bytes + 1 + count * (2 if wide else 1)
        entry = bytearray(ipma[at:at + size])
        if item_id == item:
            entry[id_bytes] = count + 1
            entry += (index | 0x8000).to_bytes(2, "big") if wide else bytes([index | 0x80])
        out += entry
        at += size
    out[0:4] = struct.pack(">I", len(out))
    return bytes(out)


def main():
    source, target, kind = sys.argv[1:4]
    values = [int(v) for v in sys.argv[4:]]
    data = open(source, "rb").read()
    meta_at, meta_size = find(data, 0, len(data), "meta")
    body = meta_at + 12  # meta is a full box
    item = struct.unpack(">H", data[find(data, body, meta_at + meta_size, "pitm")[0] + 12:][:2])[0]
    iprp_at, iprp_size = find(data, body, meta_at + meta_size, "iprp")
    ipco_at, ipco_size = find(data, iprp_at + 8, iprp_at + iprp_size, "ipco")
    ipma_at, ipma_size = find(data, iprp_at + 8, iprp_at + iprp_size, "ipma")
    properties = sum(1 for _ in boxes(data, ipco_at + 8, ipco_at + ipco_size))
    if kind == "nclx":
        prop = struct.pack(">I4s4sHHHB", 19, b"colr", b"nclx", *values, 0x80)
    else:
        prop = struct.pack(">I4sB", 9, kind.encode(), values[0])
    ipco = struct.pack(">I", ipco_size + len(prop)) + data[ipco_at + 4:ipco_at + ipco_size] + prop
    ipma = with_association(data[ipma_at:ipma_at + ipma_size], item, properties + 1)
    # iprp's children in their order, the two changed.
    children = b""
    for at, size, kind_ in boxes(data, iprp_at + 8, iprp_at + iprp_size):
        children += ipco if at == ipco_at else ipma if at == ipma_at else data[at:at + size]
    iprp = struct.pack(">I4s", 8 + len(children), b"iprp") + children
    delta = len(iprp) - iprp_size
    meta_end = meta_at + meta_size
    parts = b""
    for at, size, kind_ in boxes(data, body, meta_end):
        box = data[at:at + size]
        parts += iprp if at == iprp_at else shifted_iloc(box, meta_end, delta) if kind_ == "iloc" else box
    meta = struct.pack(">I", 12 + len(parts)) + data[meta_at + 4:body] + parts
    open(target, "wb").write(data[:meta_at] + meta + data[meta_end:])


main()
