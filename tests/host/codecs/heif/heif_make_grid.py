#!/usr/bin/env python3
"""Puts HEIC tiles together as one image of a grid, as phones write their
photos (neither ImageMagick nor heif-enc 1.15 writes a grid): a 'grid'
item, the primary one, whose descriptor in idat gives the rows, columns
and output size, referring (dimg) to the tiles in reading order, each an
hvc1 item with the configuration (hvcC) and size (ispe) of its own file.
Each tile is the primary image of a file that heif-enc wrote, all of one
size. Only that layout is read: one meta box, one extent an item.
Usage: heif_make_grid.py COLUMNS ROWS OUT TILE...
  (the tiles row by row, COLUMNS x ROWS of them)"""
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


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind.encode()) + payload


def full_box(kind, version, flags, payload):
    return box(kind, bytes([version]) + flags.to_bytes(3, "big") + payload)


def primary_extent(data, meta, meta_end):
    """The file offset and length of the primary item's one extent."""
    at, _ = find(data, meta, meta_end, "pitm")
    primary = int.from_bytes(data[at + 12:at + 14], "big")
    at, _ = find(data, meta, meta_end, "iloc")
    version = data[at + 8]
    offset_size, length_size = data[at + 12] >> 4, data[at + 12] & 15
    base_size, index_size = data[at + 13] >> 4, (data[at + 13] & 15 if version in (1, 2) else 0)
    id_bytes = 4 if version == 2 else 2
    at += 14
    count = int.from_bytes(data[at:at + id_bytes], "big")
    at += id_bytes
    number = lambda at, size: int.from_bytes(data[at:at + size], "big")
    for _ in range(count):
        item = number(at, id_bytes)
        at += id_bytes + (2 if version in (1, 2) else 0) + 2
        base = number(at, base_size)
        at += base_size
        extents = number(at, 2)
        at += 2
        for _ in range(extents):
            at += index_size
            offset, length = number(at, offset_size), number(at + offset_size, length_size)
            at += offset_size + length_size
            if item == primary:
                return base + offset, length
    raise SystemExit("no extent for the primary item")


def read_tile(path):
    """A tile file's hvcC box, its width and height, and its coded data."""
    data = open(path, "rb").read()
    meta, meta_size = find(data, 0, len(data), "meta")
    meta_end = meta + meta_size
    iprp, iprp_size = find(data, meta + 12, meta_end, "iprp")
    ipco, ipco_size = find(data, iprp + 8, iprp + iprp_size, "ipco")
    hvcc, hvcc_size = find(data, ipco + 8, ipco + ipco_size, "hvcC")
    ispe, _ = find(data, ipco + 8, ipco + ipco_size, "ispe")
    width, height = struct.unpack(">II", data[ispe + 12:ispe + 20])
    offset, length = primary_extent(data, meta + 12, meta_end)
    return data[hvcc:hvcc + hvcc_size], width, height, data[offset:offset + length]


def main():
    columns, rows, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    tiles = [read_tile(path) for path in sys.argv[4:]]
    if len(tiles) != columns * rows or len({(w, h) for _, w, h, _ in tiles}) != 1:
        raise SystemExit("give COLUMNS x ROWS tiles, all of one size")
    width, height = tiles[0][1] * columns, tiles[0][2] * rows
    grid_id, tile_ids = 1, list(range(2, 2 + len(tiles)))

    descriptor = struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height)
    infe = lambda item, kind, hidden: full_box("infe", 2, hidden, struct.pack(">HH4s", item, 0, kind) + b"\0")
    iinf = full_box("iinf", 0, 0, struct.pack(">H", 1 + len(tiles)) + infe(grid_id, b"grid", 0) +
                    b"".join(infe(item, b"hvc1", 1) for item in tile_ids))
    iref = full_box("iref", 0, 0, box("dimg", struct.pack(">HH", grid_id, len(tiles)) +
                                       b"".join(struct.pack(">H", item) for item in tile_ids)))
    # Properties: the grid's ispe first, then each tile's hvcC and ispe.
    ispe = lambda w, h: full_box("ispe", 0, 0, struct.pack(">II", w, h))
    ipco = box("ipco", ispe(width, height) + b"".join(hvcc + ispe(w, h) for hvcc, w, h, _ in tiles))
    associations = struct.pack(">HBB", grid_id, 1, 1)
    for n, item in enumerate(tile_ids):
        associations += struct.pack(">HBBB", item, 2, 0x80 | (2 + 2 * n), 3 + 2 * n)  # hvcC essential
    ipma = full_box("ipma", 0, 0, struct.pack(">I", 1 + len(tiles)) + associations)
    iprp = box("iprp", ipco + ipma)
    hdlr = full_box("hdlr", 0, 0, struct.pack(">I4s12x", 0, b"pict") + b"\0")
    pitm = full_box("pitm", 0, 0, struct.pack(">H", grid_id))
    idat = box("idat", descriptor)
    ftyp = box("ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")

    def iloc(mdat_data_start):
        # Version 1: the grid's descriptor is in idat (construction method 1).
        entries = struct.pack(">HHHHII", grid_id, 1, 0, 1, 0, len(descriptor))
        at = mdat_data_start
        for item, (_, _, _, coded) in zip(tile_ids, tiles):
            entries += struct.pack(">HHHHII", item, 0, 0, 1, at, len(coded))
            at += len(coded)
        return full_box("iloc", 1, 0, bytes([0x44, 0x00]) + struct.pack(">H", 1 + len(tiles)) + entries)

    def meta(mdat_data_start):
        return full_box("meta", 0, 0, hdlr + pitm + iloc(mdat_data_start) + iinf + iref + iprp + idat)

    start = len(ftyp) + len(meta(0)) + 8  # the sizes do not depend on the offsets
    coded = b"".join(t[3] for t in tiles)
    open(out, "wb").write(ftyp + meta(start) + box("mdat", coded))


main()
