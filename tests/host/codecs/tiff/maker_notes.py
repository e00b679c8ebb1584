#!/usr/bin/env python3
"""JPEGs whose EXIF holds a maker note, for the maker-note test:

  canon.jpg  a Canon-style note: a bare IFD whose values lie after it and
             are pointed at by offsets from the start of the EXIF block's
             TIFF header (absolute offsets), as Canon, Sony, Panasonic and
             others write them;
  olympus.jpg  an old Olympus note: the same after an 8-byte signature;
  nikon.jpg  a Nikon type 3 note: "Nikon\\0", a version, then a TIFF header
             of its own, which its offsets count from (self-contained);

each in little- and big-endian EXIF (canon_mm.jpg, nikon_ii.jpg), after a
DateTimeOriginal so that the note does not start the EXIF directory's
values. Usage: maker_notes.py BASE.jpg OUT_FOLDER (BASE a plain JPEG).
"""
import struct
import sys

ASCII, SHORT, LONG, RATIONAL, UNDEFINED = 2, 3, 4, 5, 7
SIZES = {ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, UNDEFINED: 1}


def values(order, kind, items):
    if kind == ASCII:
        return items.encode() + b"\0"
    if kind == UNDEFINED:
        return items
    return struct.pack(order + {SHORT: "H", LONG: "I", RATIONAL: "I"}[kind] * len(items), *items)


def ifd(order, entries, at, base):
    """An IFD to be placed at `at` (an offset from `base`'s origin) with
    its values after it; offsets written count from `base`.
    `entries`: (tag, type, items); an item None for a pointer filled in later."""
    entries = sorted(entries)
    head = 2 + 12 * len(entries) + 4
    body = bytearray(struct.pack(order + "H", len(entries)))
    tail = bytearray()
    for tag, kind, items in entries:
        data = values(order, kind, items)
        count = len(data) // SIZES[kind]
        if len(data) <= 4:
            field = data.ljust(4, b"\0")
        else:
            if (head + len(tail)) % 2:
                tail += b"\0"
            field = struct.pack(order + "I", at + head + len(tail) - base)
            tail += data
        body += struct.pack(order + "HHI", tag, kind, count) + field
    body += b"\0\0\0\0"
    return bytes(body + tail)


def canon_note(order, at):
    """A Canon note that starts at offset `at` of the EXIF block."""
    settings = list(range(1, 40))  # CameraSettings: 39 shorts, decoded one by one
    shot = [68, 160, 288, 170, 0, 2, 0, 0, 0, 4, 1, 0, 0, 65, 0, 200, 0, 0, 0, 250, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]
    return ifd(order, [
        (0x0001, SHORT, [78] + settings[1:]),
        (0x0004, SHORT, shot),
        (0x0006, ASCII, "Canon EOS TEST JPEG"),
        (0x0007, ASCII, "Firmware Version 1.2.3"),
        (0x0009, ASCII, "Ann Owner of the camera"),
        (0x000C, LONG, [1234567]),
        (0x0010, LONG, [0x80000001]),
        (0x0095, ASCII, "EF50mm f/1.8 STM test lens"),
    ], at, 0)


def olympus_note(order, at):
    """An old Olympus note: "OLYMP\\0", a version, then a directory whose
    offsets count from the EXIF's TIFF header, as Canon's do."""
    return b"OLYMP\0\x01\0" + ifd(order, [
        (0x0200, LONG, [0, 1, 2]),
        (0x0201, SHORT, [2]),
        (0x0202, SHORT, [0]),
        (0x0204, RATIONAL, [1, 1]),
        (0x0207, ASCII, "D4029 test"),
        (0x0209, UNDEFINED, b"OLYMPUS DIGITAL CAMERA".ljust(32, b"\0")),
    ], at + 8, 0)


def nikon_note(order, at):
    """A Nikon type 3 note; its offsets count from its own TIFF header,
    10 bytes in, whatever `at`."""
    inner = order_mark(order) + struct.pack(order + "HI", 42, 8)
    directory = ifd(order, [
        (0x0001, UNDEFINED, b"0210"),
        (0x0002, SHORT, [0, 400]),
        (0x0004, ASCII, "FINE  "),
        (0x0005, ASCII, "AUTO        "),
        (0x0007, ASCII, "AF-S  "),
        (0x0008, ASCII, "NORMAL      "),
        (0x0080, ASCII, "Image adjust test"),
        (0x0086, RATIONAL, [3, 2]),
    ], 8, 0)
    return b"Nikon\0\x02\x10\0\0" + inner + directory


def order_mark(order):
    return b"II" if order == "<" else b"MM"


def exif_block(order, make, model, note_for):
    # IFD0 (Make, Model, the EXIF pointer), then the EXIF directory with
    # DateTimeOriginal and the note, then the note's bytes.
    first_entries = [(0x010F, ASCII, make), (0x0110, ASCII, model), (0x8769, LONG, [0])]
    first = ifd(order, first_entries, 8, 0)
    exif_at = 8 + len(first)
    exif_at += exif_at % 2
    # The EXIF directory's size does not depend on where the note is.
    date = "2021:02:03 04:05:06"
    probe = ifd(order, [(0x9003, ASCII, date), (0x927C, UNDEFINED, b"12345")], exif_at, 0)
    note_at = exif_at + len(probe) - 5
    note_at += note_at % 2
    note = note_for(order, note_at)
    exif = ifd(order, [(0x9003, ASCII, date), (0x927C, UNDEFINED, note)], exif_at, 0)
    assert exif_at + len(exif) - len(note) == note_at, "the note lands where its offsets say"
    first = ifd(order, first_entries[:2] + [(0x8769, LONG, [exif_at])], 8, 0)
    block = order_mark(order) + struct.pack(order + "HI", 42, 8) + first
    block += b"\0" * (exif_at - len(block))
    return block + exif


def with_exif(jpeg, block):
    segment = b"Exif\0\0" + block
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(segment) + 2) + segment + jpeg[2:]


def tiff_pages(order, notes):
    """A TIFF file of 4 x 4 RGB pages, each with an EXIF directory whose
    maker note (one of `notes`: (make, note function)) counts from the
    file's start where its kind does."""
    out = bytearray(order_mark(order) + struct.pack(order + "HI", 42, 8))
    links = []
    for index, (make, note_for) in enumerate(notes):
        links.append(len(out))
        at = len(out)
        entries = lambda exif_at, strip_at: [
            (0x0100, SHORT, [4]), (0x0101, SHORT, [4]), (0x0102, SHORT, [8, 8, 8]), (0x0103, SHORT, [1]),
            (0x0106, SHORT, [2]), (0x010F, ASCII, make), (0x0111, LONG, [strip_at]), (0x0115, SHORT, [3]),
            (0x0116, SHORT, [4]), (0x0117, LONG, [48]), (0x8769, LONG, [exif_at])]
        page = ifd(order, entries(0, 0), at, 0)
        exif_at = at + len(page) + len(page) % 2
        date = f"2021:02:0{index + 1} 04:05:06"
        probe = ifd(order, [(0x9003, ASCII, date), (0x927C, UNDEFINED, b"12345")], exif_at, 0)
        note_at = exif_at + len(probe) - 5
        note_at += note_at % 2
        exif = ifd(order, [(0x9003, ASCII, date), (0x927C, UNDEFINED, note_for(order, note_at))], exif_at, 0)
        strip_at = exif_at + len(exif) + len(exif) % 2
        page = ifd(order, entries(exif_at, strip_at), at, 0)
        out += page + b"\0" * (exif_at - at - len(page)) + exif
        out += b"\0" * (strip_at - len(out)) + bytes(range(index * 40, index * 40 + 48))
        out += b"\0" * (len(out) % 2)
    # Each page's directory links to the next.
    for page, following in zip(links, links[1:]):
        count = struct.unpack_from(order + "H", out, page)[0]
        struct.pack_into(order + "I", out, page + 2 + 12 * count, following)
    return bytes(out)


def main():
    base = open(sys.argv[1], "rb").read()
    out = sys.argv[2]
    # Two Canon notes at the same offsets of two pages' own, and a Nikon
    # one: a file written from it can hold at most one note where its
    # offsets were.
    open(f"{out}/pages.tif", "wb").write(tiff_pages("<", [("Canon", canon_note), ("Canon", canon_note),
                                                          ("NIKON CORPORATION", nikon_note)]))
    for name, make, model, note in [("canon", "Canon", "Canon EOS TEST", canon_note),
                                    ("olympus", "OLYMPUS OPTICAL CO.,LTD", "C2040Z", olympus_note),
                                    ("nikon", "NIKON CORPORATION", "NIKON D1TEST", nikon_note)]:
        first = "<" if name != "nikon" else ">"
        for suffix, order in [("", first), ("_mm" if first == "<" else "_ii", ">" if first == "<" else "<")]:
            open(f"{out}/{name}{suffix}.jpg", "wb").write(with_exif(base, exif_block(order, make, model, note)))


main()
